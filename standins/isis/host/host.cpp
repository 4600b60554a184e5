// The ISIS host framework: loads a driver module, gives it a handle with a
// session of PIXDFLTN's tag store, and answers the messages the driver sends
// through the handle's lpCode.
#include "isis/host.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <utility>

#include "driver_path.h"
#include "isis/pixstore.h"
#include "lmplat/platform.h"

namespace isis {

namespace {

// Sets that re-enter the driver through lpCode nest at most this deep.
constexpr int kMaxNesting = 8;
constexpr uint32_t kPathSize = 260;

// Handle ids run from 1 to 65535 and skip 0 on the wrap, so 65535 is followed by 1. HostMessage
// uses id 0 in a status when it has no driver to name.
uint16_t NextId() {
    static uint16_t last = 0;
    if (++last == 0) ++last;
    return last;
}

// A directory that cannot be read or does not fit the buffer gives an empty string rather than a
// cut-off path.
std::string WindowsDir() {
    char dir[kPathSize];
    const uint32_t n = plat_windows_directory(dir, sizeof dir);
    return n == 0 || n >= sizeof dir ? std::string() : std::string(dir, n);
}

std::string DriverListFile() { return WindowsDir() + "\\PIXDRV.INI"; }

int32_t WINAPI HostMessage(void* hData, uint16_t message, int32_t lParam1, PixLParam lParam2);
int32_t WINAPI SinkMessage(void* hData, uint16_t message, int32_t lParam1, PixLParam lParam2);

// The denominator shows only for a rational that is not whole: 17/2 gives "17/2", 300/1 gives
// "300". For other types it is ignored.
std::string Format(const PIXRATUNION& r, uint16_t type) {
    if (type == PIX_TIFF_RATIONAL && r.Denom != 1) {
        return std::to_string(r.Num) + "/" + std::to_string(r.Denom);
    }
    return std::to_string(r.Num);
}

// The whole text must be a number in int32 range; "12x", " 12" and "+12" all fail. After a failure
// *out may already hold the leading digits, so callers must go by the return value.
bool ParseInt(std::string_view text, int32_t* out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, *out);
    return ec == std::errc() && ptr == end;
}

}  // namespace

// Everything a loaded driver needs, owned in one place so that a load that fails halfway is undone
// by the destructor. Its address must stay fixed: the session's user pointer and, with a sink set,
// the handle's chained entry both refer to it.
struct Driver::Impl {
    plat_module module = nullptr;
    PixMsgProc pixMain = nullptr;
    void* session = nullptr;
    void* instance = nullptr;
    PIXDRVHANDLE* handle = nullptr;
    std::string path;
    bool open = false;
    int depth = 0;  // sets in progress through lpCode
    std::function<int32_t(const uint8_t*, uint16_t)> sink;
    std::vector<std::string> driverErrors;  // as the session found them

    // The session's driver errors not taken yet, each also on stderr.
    void TakeDriverErrors() {
        const int32_t n = PixSessionErrorCount(session);
        // The number of errors already taken is also the index of the next one, so each is printed
        // and stored once however often this runs.
        for (int32_t i = static_cast<int32_t>(driverErrors.size()); i < n; ++i) {
            char text[1024];
            if (PixSessionError(session, i, text, sizeof text) < 0) break;
            std::fprintf(stderr, "isis: driver error: %s\n", text);
            driverErrors.emplace_back(text);
        }
    }

    // The order matters: the close message runs driver code that may use the handle and the
    // session, so both must still exist, and the module is unloaded last because pixMain lives in
    // it.
    ~Impl() {
        if (handle) {
            if (open && pixMain) pixMain(handle, PIX_MSG_CLOSE, 0, 0);
            delete handle;
        }
        if (session) PixSessionDestroy(session);
        if (module) plat_free_library(module);
    }

    // Answers what the driver sends through its handle's lpCode. String loads are served here,
    // sets go back into the driver, and the rest goes straight to the tag store.
    int32_t Host(uint16_t message, int32_t lParam1, PixLParam lParam2) {
        switch (message) {
            case PIX_MSG_LOAD_STRING: {
                auto* buffer = reinterpret_cast<char*>(lParam2);
                const int size = static_cast<int>(static_cast<uint32_t>(lParam1) & 0xFFFFu);
                if (!buffer || size == 0) return PixStatus(PIX_ERR_BAD_ARGUMENT, handle->Id);
                // The high word holds the negated string id and the low word the buffer size:
                // 0xFFF60100 is -10 and 256, so string 10 is loaded into 256 bytes.
                const int16_t high = static_cast<int16_t>(static_cast<uint32_t>(lParam1) >> 16);
                const int32_t id = -int32_t{high};
                buffer[0] = '\0';
                // An id that is not positive leaves the buffer as an empty string and counts as
                // success.
                if (id <= 0) return 0;
                return plat_load_string(static_cast<plat_module>(instance ? instance : module),
                                        static_cast<uint32_t>(id), buffer, size);
            }
            case PIX_MSG_SET_STRING:
            case PIX_MSG_SET_LONG:
            case PIX_MSG_SET_RATIONAL: {
                // A set goes through the driver, which ends in the default handling.
                if (depth >= kMaxNesting) return PixStatus(PIX_ERR_NESTING, handle->Id);
                // Handling a set can make the driver send further sets, which arrive here again
                // before this one returns. With eight in progress the ninth is refused, which ends
                // a cycle of sets before it exhausts the stack.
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

// hData is the session, not the Impl; the way back to the Impl is the user pointer that Load
// stores in the session.
int32_t WINAPI HostMessage(void* hData, uint16_t message, int32_t lParam1, PixLParam lParam2) {
    auto* impl = static_cast<Driver::Impl*>(PixSessionUser(hData));
    if (!impl) return PixStatus(PIX_ERR_BAD_ARGUMENT, 0);
    return impl->Host(message, lParam1, lParam2);
}

// Unlike in HostMessage, hData is the Impl itself, as SetImageSink stores it. The low 16 bits of
// lParam1 are the byte count and lParam2 is the data pointer.
int32_t WINAPI SinkMessage(void* hData, uint16_t message, int32_t lParam1, PixLParam lParam2) {
    auto* impl = static_cast<Driver::Impl*>(hData);
    if (!impl || message != PIX_MSG_READ_DATA || !impl->sink) return 0;
    return impl->sink(reinterpret_cast<const uint8_t*>(lParam2),
                      static_cast<uint16_t>(static_cast<uint32_t>(lParam1) & 0xFFFFu));
}

}  // namespace

// ---- choices -------------------------------------------------------------------

namespace {

// Compare a/b as values (denominators positive): <0, 0, >0.
int Compare(Rational a, Rational b) {
    // Cross-multiplying avoids rounding: 1/2 against 2/3 compares 3 with 4. Two int32 factors fit
    // in int64.
    const int64_t l = int64_t{a.num} * b.denom;
    const int64_t r = int64_t{b.num} * a.denom;
    return l < r ? -1 : (l > r ? 1 : 0);
}

// (value - min) / step is whole; false where the numbers do not fit.
bool OnStep(Rational v, Rational min, Rational step) {
    // A step of zero or less means there is no grid, so each value passes.
    if (step.num <= 0) return true;
    int64_t numer = 0, denom = 0;
    // The quotient is kept as one fraction. For value 5/2, minimum 1 and step 1/2, diff is 3,
    // numer 6 and denom 2; 6 divides evenly by 2, so the value lies three steps up.
    const int64_t diff = int64_t{v.num} * min.denom - int64_t{min.num} * v.denom;
    if (__builtin_mul_overflow(diff, int64_t{step.denom}, &numer) ||
        __builtin_mul_overflow(int64_t{v.denom} * min.denom, int64_t{step.num}, &denom)) {
        return false;
    }
    return denom != 0 && numer % denom == 0;
}

// Rounds down, also below zero: 3/2 gives 1, and -3/2 gives (-3 - 1) / 2 = -2. Plain division
// would round -3/2 up to -1.
int32_t Whole(Rational r) {
    return r.denom > 0
               ? static_cast<int32_t>((int64_t{r.num} - (r.num < 0 ? r.denom - 1 : 0)) / r.denom)
               : r.num;
}

// The value as a whole or short decimal number, else "num/denom".
std::string ValueText(Rational r) {
    if (r.denom == 1) return std::to_string(r.num);
    const int64_t g = std::gcd(int64_t{r.num}, int64_t{r.denom});
    const int64_t num = g ? r.num / g : r.num, denom = g ? r.denom / g : r.denom;
    if (denom == 1) return std::to_string(num);
    int64_t scale = 1;
    int digits = 0;
    // Looks for the smallest power of ten that the reduced denominator divides: 8 needs 1000, so
    // three digits. A denominator such as 3 never divides one, and the limit of six digits ends
    // the search.
    while (scale % denom != 0 && digits < 6) {
        scale *= 10;
        ++digits;
    }
    if (scale % denom != 0) return std::to_string(r.num) + "/" + std::to_string(r.denom);
    // For 11/8 the scale is 1000 and scaled is 1375, which splits into 1 and 375 and gives
    // "1.375".
    const int64_t scaled = num * (scale / denom);
    const int64_t whole = scaled / scale, fraction = scaled % scale;
    std::string frac = std::to_string(fraction < 0 ? -fraction : fraction);
    // Restores the leading zeros lost in the number: 21/20 scales to 105, whose fraction 5 must
    // become "05" to read "1.05".
    frac.insert(0, static_cast<size_t>(digits) - frac.size(), '0');
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    // A value between -1 and 0 has a whole part of 0, which carries no sign, so the minus is added
    // by hand: -1/2 gives "-0.5".
    return (scaled < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + "." + frac;
}

// "n", "num/denom" or "whole.fraction" (up to six digits); false otherwise.
bool ParseRational(std::string_view text, Rational* out) {
    const size_t slash = text.find('/');
    if (slash != std::string_view::npos) {
        // The denominator may be negative here; Choices::Allows moves the sign to the numerator
        // before comparing.
        return ParseInt(text.substr(0, slash), &out->num) &&
               ParseInt(text.substr(slash + 1), &out->denom) && out->denom != 0;
    }
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
        out->denom = 1;
        return ParseInt(text, &out->num);
    }
    const std::string_view fraction = text.substr(dot + 1);
    int32_t whole = 0, part = 0;
    // At most six digits keep the scale at or below 1000000. The sign test is needed because
    // ParseInt would accept the "-5" in "1.-5". A missing whole part, as in ".5", is refused.
    if (fraction.empty() || fraction.size() > 6 || fraction.front() == '-' ||
        fraction.front() == '+' || !ParseInt(text.substr(0, dot), &whole) ||
        !ParseInt(fraction, &part)) {
        return false;
    }
    int64_t scale = 1;
    for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    // The sign is taken from the text because "-0.5" has a whole part of 0, which loses it.
    // "-1.25" becomes -1 * 100 - 25, so -125/100; the result is not reduced.
    const bool negative = !text.empty() && text.front() == '-';
    const int64_t num = int64_t{whole} * scale + (negative ? -part : part);
    // The scaled numerator must fit in 32 bits, so "3000.000000" is refused although "3000" is
    // accepted.
    if (num < INT32_MIN || num > INT32_MAX) return false;
    *out = Rational{static_cast<int32_t>(num), static_cast<int32_t>(scale)};
    return true;
}

// Moves a negative sign to the numerator, since Compare relies on positive denominators. INT32_MIN
// has no positive counterpart, so such a value comes back unchanged and Allows rejects it for its
// negative denominator.
Rational Normalised(Rational r) {
    if (r.denom < 0 && r.denom != INT32_MIN && r.num != INT32_MIN) return {-r.num, -r.denom};
    return r;
}

}  // namespace

std::string Choices::Describe() const {
    switch (kind) {
        case Kind::None:
            return "any value";
        case Kind::Range: {
            std::string s = ValueText(low) + ".." + ValueText(high);
            // A step of 1, or none, is left out of the text; only a different one is worth telling
            // the user.
            if (increment.num > 0 && Compare(increment, Rational{1, 1}) != 0) {
                s += " step " + ValueText(increment);
            }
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
    return {};
}

bool Choices::Allows(int32_t value) const { return Allows(Rational{value, 1}); }

bool Choices::Allows(Rational value) const {
    value = Normalised(value);
    if (value.denom <= 0) return false;
    switch (kind) {
        case Kind::None:
            return true;
        // Both ends are included, but the steps count from the low end: with 0..10 step 3, 9 is
        // allowed and 10 is not.
        case Kind::Range:
            return Compare(value, low) >= 0 && Compare(value, high) <= 0 &&
                   OnStep(value, low, increment);
        case Kind::List:
            if (type == PIX_TIFF_ASCII) return false;
            for (const Rational& v : values) {
                // Equality is by value, so 600/2 matches a listed 300/1.
                if (Compare(v, value) == 0) return true;
            }
            return false;
    }
    return false;
}

// Text for a numeric tag is parsed and judged by value, so "8.50" matches 17/2. Text choices must
// match exactly, including case.
bool Choices::Allows(const std::string& text) const {
    if (kind == Kind::None) return true;
    if (type != PIX_TIFF_ASCII) {
        Rational v;
        return ParseRational(text, &v) && Allows(v);
    }
    for (const std::string& t : texts) {
        if (t == text) return true;
    }
    return false;
}

// ---- loading ---------------------------------------------------------------------

std::unique_ptr<Driver> Driver::Load(const std::string& name, std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<Driver> {
        if (error) *error = why;
        return nullptr;
    };
    if (name.empty()) return fail("no driver name");
    std::string path = name;
    if (name.find_first_of("/\\") == std::string::npos) {
        // The list is outside data: its entry must stay below the Windows
        // directory. A path the caller gives is the caller's own choice.
        char value[kPathSize];
        const std::string list = DriverListFile();
        // The default is the empty string, so a missing key and an empty entry look the same and
        // are both reported as not in the list.
        plat_profile_get_string("Drivers", name.c_str(), "", value, sizeof value, list.c_str());
        if (value[0] == '\0') {
            return fail("driver \"" + name + "\" is not in the driver list " + list);
        }
        DriverPath entry = ResolveDriverPath(WindowsDir(), name, value);
        if (!entry.error.empty()) return fail(entry.error);
        path = std::move(entry.path);
    }
    // From here on the Impl owns what is acquired, so each later failure releases it simply by
    // returning.
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->module = plat_load_library(path.c_str());
    if (!impl->module) return fail("cannot load the driver module " + path);
    impl->pixMain = reinterpret_cast<PixMsgProc>(plat_get_proc(impl->module, "PixMain"));
    if (!impl->pixMain) return fail("the driver module " + path + " has no PixMain");
    impl->session = PixSessionCreate();
    if (!impl->session) return fail("no framework session");
    // Must come before the first call of pixMain: the driver may message the host during that
    // call, and HostMessage finds the Impl only through this pointer. Moving the unique_ptr later
    // does not change the address.
    PixSessionSetUser(impl->session, impl.get());
    impl->handle = new PIXDRVHANDLE{};
    impl->handle->Own.lpCode = HostMessage;
    impl->handle->Own.hData = impl->session;
    impl->handle->Id = NextId();
    // The module instance the driver's strings come from.
    void* instance = nullptr;
    // A driver that does not answer this message still loads; its strings then come from the
    // module itself.
    if (impl->pixMain(impl->handle, PIX_MSG_INSTANCE, 0, reinterpret_cast<PixLParam>(&instance)) ==
            0 &&
        instance) {
        impl->instance = instance;
    }
    return std::unique_ptr<Driver>(new Driver(std::move(impl)));
}

Driver::Driver(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Driver::~Driver() = default;

// The way into the driver for this class's own messages. Errors are collected after each one, so
// DriverErrors is up to date when the call returns.
int32_t Driver::Send(uint16_t message, int32_t lParam1, PixLParam lParam2) {
    const int32_t result = impl_->pixMain(impl_->handle, message, lParam1, lParam2);
    impl_->TakeDriverErrors();
    return result;
}

std::vector<std::string> Driver::DriverErrors() const { return impl_->driverErrors; }

int32_t Driver::ListSetup() { return Send(PIX_MSG_LIST_SETUP, 0, 0); }
int32_t Driver::Open() {
    const int32_t r = Send(PIX_MSG_OPEN, 0, 0);
    // A failed open may leave the scanner access library loaded: close anyway.
    impl_->open = true;
    if (r == 0) {
        // Send has already collected the errors of the open message, so those the check may add
        // need a second collection.
        PixSessionCheck(impl_->session);
        impl_->TakeDriverErrors();
    }
    return r;
}
int32_t Driver::Close() {
    // Cleared before the message goes out, so the destructor does not send a second close,
    // whatever the driver answers.
    impl_->open = false;
    return Send(PIX_MSG_CLOSE, 0, 0);
}

// ---- tags --------------------------------------------------------------------------

std::vector<uint16_t> Driver::Tags() const {
    std::vector<uint16_t> out;
    const int32_t n = PixStoreTagCount(impl_->session);
    for (int32_t i = 0; i < n; ++i) {
        PIXTAGINFO info;
        if (PixStoreTagAt(impl_->session, i, &info) == 0) out.push_back(info.Tag);
    }
    return out;
}

bool Driver::Declared(uint16_t tag) const { return TypeOf(tag) != 0; }

// Type 0 stands for an undeclared tag; Declared and SetFromText both depend on that.
uint16_t Driver::TypeOf(uint16_t tag) const {
    PIXTAGINFO info;
    return PixStoreTag(impl_->session, tag, &info) == 0 ? info.Type : 0;
}

// No value means that the tag is undeclared. A declared tag without a value is still returned,
// with set false.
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
    if (PixStoreChoices(impl_->session, tag, &info) != 0) return c;
    c.type = info.Type;
    if (info.Kind == PIX_CHOICE_RANGE) {
        c.kind = Choices::Kind::Range;
        c.low = Rational{info.Min.Num, info.Min.Denom};
        c.high = Rational{info.Max.Num, info.Max.Denom};
        c.increment = Rational{info.Step.Num, info.Step.Denom};
        // These whole-number copies are rounded down and can lose the meaning: a step of 1/2
        // becomes 0. Allows and Describe use the exact rationals instead.
        c.min = Whole(c.low);
        c.max = Whole(c.high);
        c.step = Whole(c.increment);
        return c;
    }
    if (info.Kind != PIX_CHOICE_LIST) return c;
    c.kind = Choices::Kind::List;
    for (int32_t i = 0; i < info.Count; ++i) {
        PIXCHOICEENTRY e;
        // Unset entries are skipped, so a position in the result can be lower than the entry's
        // index in the store.
        if (PixStoreChoiceEntry(impl_->session, tag, i, &e) != 0 || !e.Set) continue;
        if (info.Type == PIX_TIFF_ASCII) {
            c.texts.push_back(e.Text);
        } else {
            // For numeric types the three lists grow together and share their indexes; a text list
            // fills only texts.
            c.texts.push_back(Format(PIXRATUNION{e.Num, e.Denom}, info.Type));
            c.values.push_back(Rational{e.Num, e.Denom});
            c.numbers.push_back(Whole(Rational{e.Num, e.Denom}));
        }
    }
    return c;
}

// Asks the store directly, without passing through the driver. A negative result is a status, not
// a count.
int32_t Driver::ChoiceCount(uint16_t tag) {
    int32_t count = 0;
    const int32_t r = PixStoreMessage(impl_->session, impl_->handle->Id, PIX_MSG_CHOICE_COUNT, tag,
                                      reinterpret_cast<PixLParam>(&count));
    return r < 0 ? r : count;
}

std::string Driver::ChoiceText(uint16_t tag, int32_t index) {
    char text[PIX_TEXT_SIZE] = {};
    // The index goes in the high word and the tag in the low one: index 2 with tag 0x0102 gives
    // 0x00020102.
    const uint32_t l1 = (static_cast<uint32_t>(index) << 16) | tag;
    PixStoreMessage(impl_->session, impl_->handle->Id, PIX_MSG_CHOICE_TEXT,
                    static_cast<int32_t>(l1), reinterpret_cast<PixLParam>(text));
    return text;
}

std::vector<uint16_t> Driver::Dependents(uint16_t tag) const {
    // Called twice: without a buffer it gives the count, then it fills a vector of that size.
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
    // The buffer starts zero-filled and is at least one byte longer than the text, so the copy is
    // terminated. Any replacement the driver writes is dropped with the buffer; callers read the
    // tag again to see it.
    std::memcpy(buffer.data(), text.data(), text.size());
    return Status{Send(PIX_MSG_SET_STRING, tag, reinterpret_cast<PixLParam>(buffer.data()))};
}

// The declared type decides how the text is read, so a tag must be declared before it can be set
// this way. Malformed numbers are refused before the driver sees them.
Status Driver::SetFromText(uint16_t tag, const std::string& value) {
    switch (TypeOf(tag)) {
        case 0:
            return Status{PixStatus(PIX_ERR_UNKNOWN_TAG, Id())};
        case PIX_TIFF_ASCII:
            return SetText(tag, value);
        case PIX_TIFF_RATIONAL: {
            int32_t num = 0, denom = 1;
            const size_t slash = value.find('/');
            // Without a slash, substr takes the whole text and the denominator stays 1: "300"
            // becomes 300/1 and "17/2" becomes 17 and 2. The decimal form that ParseRational reads
            // is not accepted here, so "8.5" is a bad argument.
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
    // Ends the text inside the buffer even if the driver filled it to the last byte.
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

// ---- pages -------------------------------------------------------------------------

Status Driver::StartPage() { return Status{Send(PIX_MSG_START_PAGE, 0, 0)}; }

// The count travels as 16 bits, so one call can ask for at most 65535 bytes. The driver's result
// is returned unchanged.
int32_t Driver::Read(uint8_t* destination, uint16_t count) {
    return Send(PIX_MSG_READ_DATA, count, reinterpret_cast<PixLParam>(destination));
}

Status Driver::EndPage() { return Status{Send(PIX_MSG_END_PAGE, 0, 0)}; }

Status Driver::NextPageReady(bool* ready) {
    int32_t value = 0;
    const Status s{Send(PIX_MSG_NEXT_PAGE, 0, reinterpret_cast<PixLParam>(&value))};
    // Only a successful answer of exactly 2 counts as ready; a failure or another value sets
    // false.
    if (ready) *ready = s.ok() && value == 2;
    return s;
}

void Driver::SetImageSink(std::function<int32_t(const uint8_t*, uint16_t)> sink) {
    impl_->sink = std::move(sink);
    // The chained entry exists only while a sink is set. An empty function clears both fields, so
    // the driver finds no procedure to call.
    impl_->handle->Chained.lpCode = impl_->sink ? SinkMessage : nullptr;
    impl_->handle->Chained.hData = impl_->sink ? impl_.get() : nullptr;
}

uint16_t Driver::Id() const { return impl_->handle->Id; }
PIXDRVHANDLE* Driver::Handle() { return impl_->handle; }
void* Driver::Instance() { return impl_->instance; }
std::string Driver::Path() const { return impl_->path; }

// ---- errors and the driver list ------------------------------------------------------

std::string ErrorText(int32_t status) {
    // A status that is not negative carries no error and is shown as error 0.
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
    // Without the "Names" key the text is empty, the loop does not run and the result is an empty
    // list.
    std::string_view rest = names;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        // For the last name there is no comma, and substr then takes all that remains.
        std::string_view name = rest.substr(0, comma);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        // Stray commas, as in "A,,B", give empty names, which are skipped.
        if (!name.empty()) {
            char path[kPathSize];
            const std::string key(name);
            plat_profile_get_string("Drivers", key.c_str(), "", path, sizeof path, list.c_str());
            // Only a name whose own entry starts with a backslash is listed. This is a quick
            // filter; Load still resolves the path and may refuse a listed driver.
            if (path[0] == '\\') out.push_back(key);
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace isis
