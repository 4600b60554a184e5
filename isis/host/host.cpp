// The ISIS host framework: loads a driver module, gives it a handle with a
// session of PIXDFLTN's tag store, and answers the messages the driver sends
// through the handle's lpCode.
#include "isis/host.h"

#include <charconv>
#include <cstring>

#include "isis/pixstore.h"
#include "lmplat/platform.h"

namespace isis {

namespace {

// Sets that re-enter the driver through lpCode nest at most this deep.
constexpr int kMaxNesting = 8;
constexpr uint32_t kPathSize = 260;

// Ids run from 1 to 65535. After 65535 the counter wraps to 0 and is stepped once more to 1, so 0
// is never given to a handle; status words built without a handle use 0 instead.
uint16_t NextId() {
    static uint16_t last = 0;
    if (++last == 0) ++last;
    return last;
}

// A length of 0 or one that reaches the buffer size counts as failure and yields an empty string,
// so a cut-off path is never used.
std::string WindowsDir() {
    char dir[kPathSize];
    const uint32_t n = plat_windows_directory(dir, sizeof dir);
    return n == 0 || n >= sizeof dir ? std::string() : std::string(dir, n);
}

std::string DriverListFile() { return WindowsDir() + "\\PIXDRV.INI"; }

int32_t WINAPI HostMessage(void* hData, uint16_t message, int32_t lParam1, PixLParam lParam2);
int32_t WINAPI SinkMessage(void* hData, uint16_t message, int32_t lParam1, PixLParam lParam2);

// The denominator is shown only for rationals where it is not 1: 300/1 becomes "300" and 1/2
// becomes "1/2". For other types it is ignored.
std::string Format(const PIXRATUNION& r, uint16_t type) {
    if (type == PIX_TIFF_RATIONAL && r.Denom != 1) {
        return std::to_string(r.Num) + "/" + std::to_string(r.Denom);
    }
    return std::to_string(r.Num);
}

// The whole text has to be a decimal number that fits 32 bits: "12x", " 12" and "+12" are all
// refused. *out may already have been changed when false is returned, as with "12x", so callers
// use it only on true.
bool ParseInt(std::string_view text, int32_t* out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, *out);
    return ec == std::errc() && ptr == end;
}

}  // namespace

// Owns the module, the session and the handle. The session, and the chained record while a sink is
// installed, hold a plain pointer back to this object, so it has to stay at one address; Driver
// moves only the unique_ptr to it.
struct Driver::Impl {
    plat_module module = nullptr;
    PixMsgProc pixMain = nullptr;
    void* session = nullptr;
    void* instance = nullptr;
    PIXDRVHANDLE* handle = nullptr;
    std::string path;
    // Tells the destructor that it still has to send a close.
    bool open = false;
    int depth = 0;  // sets in progress through lpCode
    std::function<int32_t(const uint8_t*, uint16_t)> sink;

    // The order matters. The close message runs driver code that can call back through the handle
    // into the session, so it goes first while everything still exists. The module is freed last
    // because pixMain points into it. Each member is tested because a load that failed half way
    // leaves the later ones null.
    ~Impl() {
        if (handle) {
            if (open && pixMain) pixMain(handle, PIX_MSG_CLOSE, 0, 0);
            delete handle;
        }
        if (session) PixSessionDestroy(session);
        if (module) plat_free_library(module);
    }

    // Answers what the driver sends through lpCode. Strings come from the module's resources, sets
    // go back into the driver, and the remaining messages go straight to the tag store without the
    // driver seeing them again.
    int32_t Host(uint16_t message, int32_t lParam1, PixLParam lParam2) {
        switch (message) {
            case PIX_MSG_LOAD_STRING: {
                auto* buffer = reinterpret_cast<char*>(lParam2);
                const int size = static_cast<int>(static_cast<uint32_t>(lParam1) & 0xFFFFu);
                if (!buffer || size == 0) return PixStatus(PIX_ERR_BAD_ARGUMENT, handle->Id);
                // The high word is the string number negated, the low word the buffer size. With
                // lParam1 = 0xFF9C0100 the size is 256 and the high word reads as -100, so string
                // 100 is loaded. A high word that is zero or positive leaves the buffer empty and
                // returns 0.
                const int16_t high = static_cast<int16_t>(static_cast<uint32_t>(lParam1) >> 16);
                const int32_t id = -int32_t{high};
                buffer[0] = '\0';
                if (id <= 0) return 0;
                // The instance the driver reported takes precedence; the loaded module serves when
                // it reported none.
                return plat_load_string(static_cast<plat_module>(instance ? instance : module),
                                        static_cast<uint32_t>(id), buffer, size);
            }
            case PIX_MSG_SET_STRING:
            case PIX_MSG_SET_LONG:
            case PIX_MSG_SET_RATIONAL: {
                // A set goes through the driver, which ends in the default handling.
                if (depth >= kMaxNesting) return PixStatus(PIX_ERR_NESTING, handle->Id);
                // Counts only sets arriving through lpCode; one sent by Driver::Send calls pixMain
                // directly and is not counted. Depths 0 to 7 pass, so a ninth set nested inside
                // eight others is refused before it reaches the driver.
                ++depth;
                const int32_t result = pixMain(handle, message, lParam1, lParam2);
                --depth;
                return result;
            }
            default:
                return PixStoreMessage(session, handle->Id, message, lParam1, lParam2);
        }
    }
};

namespace {

// The driver passes back the session as hData, and the session's user pointer leads to the Impl.
// Without that pointer no handle is known, so the failure carries id 0.
int32_t WINAPI HostMessage(void* hData, uint16_t message, int32_t lParam1, PixLParam lParam2) {
    auto* impl = static_cast<Driver::Impl*>(PixSessionUser(hData));
    if (!impl) return PixStatus(PIX_ERR_BAD_ARGUMENT, 0);
    return impl->Host(message, lParam1, lParam2);
}

// Unlike in HostMessage, hData is the Impl itself here, as SetImageSink stores it. Messages other
// than image data are answered with 0, and so is data arriving while no sink is set. The byte
// count is the low word of lParam1.
int32_t WINAPI SinkMessage(void* hData, uint16_t message, int32_t lParam1, PixLParam lParam2) {
    auto* impl = static_cast<Driver::Impl*>(hData);
    if (!impl || message != PIX_MSG_READ_DATA || !impl->sink) return 0;
    return impl->sink(reinterpret_cast<const uint8_t*>(lParam2),
                      static_cast<uint16_t>(static_cast<uint32_t>(lParam1) & 0xFFFFu));
}

}  // namespace

// ---- choices -------------------------------------------------------------------

std::string Choices::Describe() const {
    switch (kind) {
        case Kind::None:
            return "any value";
        case Kind::Range: {
            std::string s = std::to_string(min) + ".." + std::to_string(max);
            // A step of 1 or less is left out because it adds nothing to the bounds.
            if (step > 1) s += " step " + std::to_string(step);
            return s;
        }
        case Kind::List: {
            if (texts.empty()) return "nothing";
            std::string s = "one of: ";
            for (size_t i = 0; i < texts.size(); ++i) {
                if (i) s += ", ";
                s += type == PIX_TIFF_ASCII ? "\"" + texts[i] + "\"" : texts[i];
            }
            return s;
        }
    }
    // Reached only if kind holds a value outside the enumeration.
    return {};
}

// Steps are counted from min, not from zero: in 60..600 step 5 the value 65 passes, 62 fails
// because 2 is left over, and 605 lies above the maximum. A step of 0 or less turns the step test
// off. For a list only numbers is searched, which ChoicesOf leaves empty for text tags.
bool Choices::Allows(int32_t value) const {
    switch (kind) {
        case Kind::None:
            return true;
        case Kind::Range:
            return value >= min && value <= max && (step <= 0 || (value - min) % step == 0);
        case Kind::List:
            for (int32_t n : numbers) {
                if (n == value) return true;
            }
            return false;
    }
    return false;
}

// Text entries have to match exactly, including case. Other types are parsed and handed to the
// numeric overload.
bool Choices::Allows(const std::string& text) const {
    if (kind == Kind::None) return true;
    if (type != PIX_TIFF_ASCII) {
        // A number, or for rationals "num/denom" that is a whole number.
        const size_t slash = type == PIX_TIFF_RATIONAL ? text.find('/') : std::string::npos;
        int32_t v = 0, denom = 1;
        // Without a slash the first substr takes the whole text and denom stays 1. "600/2" is
        // tested as 300, while "1/2" is refused because the division leaves a remainder. The
        // denominator is checked before the modulo, so there is no division by zero.
        if (!ParseInt(std::string_view(text).substr(0, slash), &v) ||
            (slash != std::string::npos &&
             !ParseInt(std::string_view(text).substr(slash + 1), &denom)) ||
            denom <= 0 || v % denom != 0) {
            return false;
        }
        return Allows(v / denom);
    }
    for (const std::string& t : texts) {
        if (t == text) return true;
    }
    return false;
}

// ---- loading ---------------------------------------------------------------------

std::unique_ptr<Driver> Driver::Load(const std::string& name, std::string* error) {
    // Returning null also destroys the Impl, once there is one, and its destructor releases
    // whatever was acquired up to that point.
    auto fail = [&](const std::string& why) -> std::unique_ptr<Driver> {
        if (error) *error = why;
        return nullptr;
    };
    if (name.empty()) return fail("no driver name");
    std::string path = name;
    // Only a name without any separator is looked up in the driver list; anything else is used as
    // a path unchanged.
    if (name.find_first_of("/\\") == std::string::npos) {
        char value[kPathSize];
        const std::string list = DriverListFile();
        plat_profile_get_string("Drivers", name.c_str(), "", value, sizeof value, list.c_str());
        // The entry is appended directly to the Windows directory, so it has to bring its own
        // leading backslash: "\ISIS\LUMEDRA.DLL" below C:\Windows gives
        // C:\Windows\ISIS\LUMEDRA.DLL.
        if (value[0] != '\\') {
            return fail("driver \"" + name + "\" is not in the driver list " + list);
        }
        path = WindowsDir() + value;
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->module = plat_load_library(path.c_str());
    if (!impl->module) return fail("cannot load the driver module " + path);
    impl->pixMain = reinterpret_cast<PixMsgProc>(plat_get_proc(impl->module, "PixMain"));
    if (!impl->pixMain) return fail("the driver module " + path + " has no PixMain");
    impl->session = PixSessionCreate();
    if (!impl->session) return fail("no framework session");
    // Has to precede the first message to the driver: HostMessage finds the Impl through this
    // pointer and would refuse any callback without it.
    PixSessionSetUser(impl->session, impl.get());
    impl->handle = new PIXDRVHANDLE{};
    impl->handle->Own.lpCode = HostMessage;
    impl->handle->Own.hData = impl->session;
    impl->handle->Id = NextId();
    // The module instance the driver's strings come from.
    void* instance = nullptr;
    // The answer counts only if the result is 0 and the pointer was filled in. Otherwise loading
    // still succeeds, and strings are taken from the module handle.
    if (impl->pixMain(impl->handle, PIX_MSG_INSTANCE, 0, reinterpret_cast<PixLParam>(&instance)) ==
            0 &&
        instance) {
        impl->instance = instance;
    }
    // The constructor is private, so std::make_unique cannot call it.
    return std::unique_ptr<Driver>(new Driver(std::move(impl)));
}

Driver::Driver(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because the unique_ptr needs the complete Impl to delete it; the actual clean-up is
// in ~Impl.
Driver::~Driver() = default;

int32_t Driver::Send(uint16_t message, int32_t lParam1, PixLParam lParam2) {
    return impl_->pixMain(impl_->handle, message, lParam1, lParam2);
}

int32_t Driver::ListSetup() { return Send(PIX_MSG_LIST_SETUP, 0, 0); }
int32_t Driver::Open() {
    const int32_t r = Send(PIX_MSG_OPEN, 0, 0);
    // A failed open may leave the scanner access library loaded: close anyway.
    impl_->open = true;
    return r;
}
// The flag is cleared whatever the driver answers, so the destructor does not send a second close.
int32_t Driver::Close() {
    impl_->open = false;
    return Send(PIX_MSG_CLOSE, 0, 0);
}

// ---- tags --------------------------------------------------------------------------

std::vector<uint16_t> Driver::Tags() const {
    std::vector<uint16_t> out;
    const int32_t n = PixStoreTagCount(impl_->session);
    for (int32_t i = 0; i < n; ++i) {
        PIXTAGINFO info;
        // An entry that cannot be read is skipped, so the result may be shorter than the store's
        // count.
        if (PixStoreTagAt(impl_->session, i, &info) == 0) out.push_back(info.Tag);
    }
    return out;
}

bool Driver::Declared(uint16_t tag) const { return TypeOf(tag) != 0; }

uint16_t Driver::TypeOf(uint16_t tag) const {
    PIXTAGINFO info;
    return PixStoreTag(impl_->session, tag, &info) == 0 ? info.Type : 0;
}

// An undeclared tag gives nullopt. A declared tag gives a value even if none was ever stored; the
// set member tells the two cases apart.
std::optional<TagValue> Driver::Get(uint16_t tag) const {
    PIXTAGINFO info;
    if (PixStoreTag(impl_->session, tag, &info) != 0) return std::nullopt;
    TagValue v;
    v.type = info.Type;
    v.set = info.Set != 0;
    v.number = info.Num;
    v.denom = info.Denom;
    v.text = info.Text;
    return v;
}

Choices Driver::ChoicesOf(uint16_t tag) const {
    Choices c;
    PIXCHOICEINFO info;
    // A failed lookup returns Kind::None, which both Allows overloads treat as no restriction.
    if (PixStoreChoices(impl_->session, tag, &info) != 0) return c;
    c.type = info.Type;
    if (info.Kind == PIX_CHOICE_RANGE) {
        c.kind = Choices::Kind::Range;
        c.min = info.Min.Num;
        c.max = info.Max.Num;
        c.step = info.Step.Num;
        return c;
    }
    if (info.Kind != PIX_CHOICE_LIST) return c;
    c.kind = Choices::Kind::List;
    for (int32_t i = 0; i < info.Count; ++i) {
        PIXCHOICEENTRY e;
        // Unset or unreadable entries are dropped, so a position in texts need not equal the index
        // in the store that ChoiceText takes.
        if (PixStoreChoiceEntry(impl_->session, tag, i, &e) != 0 || !e.Set) continue;
        if (info.Type == PIX_TIFF_ASCII) {
            c.texts.push_back(e.Text);
        } else {
            // For non-text types texts and numbers grow together and share their positions. For a
            // rational, numbers keeps only the numerator.
            c.texts.push_back(Format(PIXRATUNION{e.Num, e.Denom}, info.Type));
            c.numbers.push_back(e.Num);
        }
    }
    return c;
}

// Asks the store directly, not the driver. A negative result is a failure status, so callers have
// to check the sign before using it as a count.
int32_t Driver::ChoiceCount(uint16_t tag) {
    int32_t count = 0;
    const int32_t r = PixStoreMessage(impl_->session, impl_->handle->Id, PIX_MSG_CHOICE_COUNT, tag,
                                      reinterpret_cast<PixLParam>(&count));
    return r < 0 ? r : count;
}

std::string Driver::ChoiceText(uint16_t tag, int32_t index) {
    char text[PIX_TEXT_SIZE] = {};
    // The index goes in the high word and the tag in the low word: index 2 of tag 256 gives
    // 0x00020100.
    const uint32_t l1 = (static_cast<uint32_t>(index) << 16) | tag;
    PixStoreMessage(impl_->session, impl_->handle->Id, PIX_MSG_CHOICE_TEXT,
                    static_cast<int32_t>(l1), reinterpret_cast<PixLParam>(text));
    return text;
}

std::vector<uint16_t> Driver::Dependents(uint16_t tag) const {
    // The first call, with no buffer, only obtains the count; the second fills a vector of that
    // size.
    const int32_t n = PixStoreDependents(impl_->session, tag, nullptr, 0);
    if (n <= 0) return {};
    std::vector<uint16_t> out(static_cast<size_t>(n));
    PixStoreDependents(impl_->session, tag, out.data(), n);
    return out;
}

Status Driver::SetNumber(uint16_t tag, int32_t value) {
    return Status{Send(PIX_MSG_SET_LONG, tag, value)};
}

Status Driver::SetRational(uint16_t tag, int32_t num, int32_t denom) {
    PIXRATUNION r{num, denom};
    return Status{Send(PIX_MSG_SET_RATIONAL, tag, reinterpret_cast<PixLParam>(&r))};
}

Status Driver::SetText(uint16_t tag, const std::string& text) {
    // The driver may write a replacement into the buffer (a paper name it
    // does not offer becomes its first one).
    std::vector<char> buffer(std::max<size_t>(text.size() + 1, PIX_VALUE_SIZE), '\0');
    // The terminator is not copied: the buffer is zero-filled and at least one byte longer than
    // the text. Its minimum of PIX_VALUE_SIZE leaves room for a longer replacement. A replacement
    // is not handed back to the caller, who has to read the tag again to see what was stored.
    std::memcpy(buffer.data(), text.data(), text.size());
    return Status{Send(PIX_MSG_SET_STRING, tag, reinterpret_cast<PixLParam>(buffer.data()))};
}

// Only the form of the text is checked here; whether the value is among the current choices is
// decided after the message is sent. A type of 0 means the tag is not declared.
Status Driver::SetFromText(uint16_t tag, const std::string& value) {
    switch (TypeOf(tag)) {
        case 0:
            return Status{PixStatus(PIX_ERR_UNKNOWN_TAG, Id())};
        case PIX_TIFF_ASCII:
            return SetText(tag, value);
        case PIX_TIFF_RATIONAL: {
            int32_t num = 0, denom = 1;
            const size_t slash = value.find('/');
            // "300" is sent as 300/1 and "600/2" as 600/2, without reducing it.
            if (!ParseInt(std::string_view(value).substr(0, slash), &num) ||
                (slash != std::string::npos &&
                 !ParseInt(std::string_view(value).substr(slash + 1), &denom))) {
                return Status{PixStatus(PIX_ERR_BAD_ARGUMENT, Id())};
            }
            return SetRational(tag, num, denom);
        }
        default: {
            int32_t v = 0;
            if (!ParseInt(value, &v)) return Status{PixStatus(PIX_ERR_BAD_ARGUMENT, Id())};
            return SetNumber(tag, v);
        }
    }
}

std::string Driver::GetSetup(uint16_t tag, Status* status) {
    char buffer[PIX_VALUE_SIZE] = {};
    const int32_t r = Send(PIX_MSG_GET_SETUP, tag, reinterpret_cast<PixLParam>(buffer));
    if (status) *status = Status{r};
    // Keeps the buffer terminated even if the driver filled it to the last byte.
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

// ---- pages -------------------------------------------------------------------------

Status Driver::StartPage() { return Status{Send(PIX_MSG_START_PAGE, 0, 0)}; }

int32_t Driver::Read(uint8_t* destination, uint16_t count) {
    return Send(PIX_MSG_READ_DATA, count, reinterpret_cast<PixLParam>(destination));
}

Status Driver::EndPage() { return Status{Send(PIX_MSG_END_PAGE, 0, 0)}; }

Status Driver::NextPageReady(bool* ready) {
    int32_t value = 0;
    const Status s{Send(PIX_MSG_NEXT_PAGE, 0, reinterpret_cast<PixLParam>(&value))};
    // Only a successful call that delivers exactly 2 counts as ready; any other value, or a
    // failure, reports false.
    if (ready) *ready = s.ok() && value == 2;
    return s;
}

// An empty function uninstalls the sink by clearing both fields of the chained record, so the
// driver no longer finds a routine there.
void Driver::SetImageSink(std::function<int32_t(const uint8_t*, uint16_t)> sink) {
    impl_->sink = std::move(sink);
    impl_->handle->Chained.lpCode = impl_->sink ? SinkMessage : nullptr;
    impl_->handle->Chained.hData = impl_->sink ? impl_.get() : nullptr;
}

uint16_t Driver::Id() const { return impl_->handle->Id; }
PIXDRVHANDLE* Driver::Handle() { return impl_->handle; }
void* Driver::Instance() { return impl_->instance; }
std::string Driver::Path() const { return impl_->path; }

// ---- errors and the driver list ------------------------------------------------------

std::string ErrorText(int32_t status) {
    // A status that is not negative is shown as error 0. Numbers without a case below, such as a
    // driver's own, appear without a description.
    const int32_t error = status < 0 ? PixStatusError(status) : 0;
    std::string s = "ISIS error " + std::to_string(error);
    switch (error) {
        case PIX_ERR_UNKNOWN_TAG:
            s += ": the tag was never declared";
            break;
        case PIX_ERR_NOT_ALLOWED:
            s += ": the value is outside the current choices";
            break;
        case PIX_ERR_WRONG_TYPE:
            s += ": the message does not fit the tag's type";
            break;
        case PIX_ERR_BAD_ARGUMENT:
            s += ": a bad argument";
            break;
        case PIX_ERR_NOT_SUPPORTED:
            s += ": a message the framework does not know";
            break;
        case PIX_ERR_SETTINGS_WRITE:
            s += ": the settings file could not be written";
            break;
        case PIX_ERR_NESTING:
            s += ": sets re-entering the driver nest too deep";
            break;
        default:
            break;
    }
    return s;
}

// The names are in the key "Names" of section [Drivers] when the list gives
// one (comma-separated); the build's list names LUMEDRA.
std::vector<std::string> ListDrivers() {
    std::vector<std::string> out;
    const std::string list = DriverListFile();
    char names[1024];
    plat_profile_get_string("Drivers", "Names", "", names, sizeof names, list.c_str());
    std::string_view rest = names;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        // Blanks around a name are trimmed and empty pieces skipped, so "A, ,B" yields A and B.
        std::string_view name = rest.substr(0, comma);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (!name.empty()) {
            char path[kPathSize];
            const std::string key(name);
            plat_profile_get_string("Drivers", key.c_str(), "", path, sizeof path, list.c_str());
            // The same test Load applies to an entry, so each listed name gets past its driver
            // list lookup; whether the module itself loads is not tried here.
            if (path[0] == '\\') out.push_back(key);
        }
        // Must come before remove_prefix: npos + 1 wraps to 0, which would remove nothing and keep
        // the loop on the last name forever.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace isis
