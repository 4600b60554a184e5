// PIXDFLTN: the framework's default handling of the messages a driver passes
// on (PixDrvDefault2), the stored settings (PixEnvGet, PixEnvPut) and the tag
// stores of the driver handles, one session per handle.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "isis/pix.h"
#include "isis/pixstore.h"
#include "lmplat/platform.h"
#include "store.h"

namespace {

// The unit of ownership behind a driver handle: destroying a session frees its store, and with it
// its tags, blocks and kept driver errors. The address of this struct is what the host receives as
// the opaque session pointer, so a session must not move in memory while it lives.
struct Session {
    pixdfltn::Store store;
    // Stored and handed back as it is; nothing here follows or frees this pointer, so its lifetime
    // stays with the host.
    void* user = nullptr;
};

// The live sessions: a handle's hData is looked up here, never trusted. The
// lock is recursive: a forced change goes through the driver, which comes
// back with its set while the first one is still at work (messages arrive
// on the host's thread, one at a time).
std::recursive_mutex g_lock;
// The map is allocated on first use and not deleted, so no static destructor takes it away from a
// call that arrives during shutdown. Its keys are the sessions' own addresses. Hold g_lock around
// every use.
std::unordered_map<void*, std::unique_ptr<Session>>& Sessions() {
    static auto* sessions = new std::unordered_map<void*, std::unique_ptr<Session>>();
    return *sessions;
}

// The pointer is only compared with the keys and not followed, so a null or already destroyed
// session gives null instead of a read of freed memory. The caller must hold g_lock, and the
// result is good only until PixSessionDestroy.
Session* FindSession(void* session) {
    if (!session) return nullptr;
    const auto it = Sessions().find(session);
    return it == Sessions().end() ? nullptr : it->second.get();
}

// The store reports errors as bare negative numbers; they become statuses carrying the
// identification word here. Zero and positive results pass unchanged.
int32_t Status(int32_t result, uint16_t id) { return result < 0 ? PixStatus(result, id) : result; }

// The target must have room for PIX_VALUE_SIZE bytes. A text of 300 characters is copied as 255
// and a terminator.
void CopyText(char* out, const std::string& text) {
    const size_t n = std::min(text.size(), static_cast<size_t>(PIX_VALUE_SIZE - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

PIXRATUNION Rat(const pixdfltn::Value& v) { return PIXRATUNION{v.num, v.denom}; }

// A set the driver passed on: stored, and the tag's dependents forced
// through the handle's lpCode (the host's routine, which hands sets to the
// driver's PixMain, so the driver learns of every change and the host's
// nesting limit holds).
int32_t SetThroughDefault(const PIXDRVHANDLE* handle, uint16_t message, int32_t lParam1,
                          PixLParam lParam2) {
    // The lock stays held while lpCode runs, so the nested set of a forced change must arrive on
    // this same thread; from another thread it would wait for this call to end.
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Session* s = FindSession(handle->Own.hData);
    if (!s) return PixStatus(PIX_ERR_BAD_ARGUMENT, handle->Id);
    // SetAndFollow calls this once for each dependent it has to force. The text and rational it
    // passes live on this stack frame, so a receiver that wants to keep them has to copy them
    // before it returns.
    const auto send = [handle](uint16_t forced, uint16_t tag, const pixdfltn::Value& v) {
        // Without a routine the forced change counts as refused: SetAndFollow records a driver
        // error, and the dependent keeps its old value.
        if (!handle->Own.lpCode) return PixStatus(PIX_ERR_BAD_ARGUMENT, handle->Id);
        // The driver may write into a string it is given (a replacement name).
        char text[PIX_VALUE_SIZE];
        CopyText(text, v.text);
        PIXRATUNION r = Rat(v);
        // The message decides what lParam2 is: a pointer to the text, a pointer to the rational,
        // or the number itself.
        const PixLParam value = forced == PIX_MSG_SET_STRING     ? reinterpret_cast<PixLParam>(text)
                                : forced == PIX_MSG_SET_RATIONAL ? reinterpret_cast<PixLParam>(&r)
                                                                 : PixLParam{v.num};
        return handle->Own.lpCode(handle->Own.hData, forced, tag, value);
    };
    // The caller gets the result of its own set. A refused forced change does not alter that
    // result; it is found only among the session's driver errors.
    return Status(s->store.SetAndFollow(message, lParam1, lParam2, send), handle->Id);
}

// ---- settings ----------------------------------------------------------------

// <windows>\PIXENV.INI, or empty when the Windows directory is unknown.
std::string SettingsFile() {
    char dir[260];
    const uint32_t n = plat_windows_directory(dir, sizeof dir);
    // A result of zero, or one that does not fit into the buffer, counts as an unknown directory,
    // because the next line takes n as the number of valid characters.
    if (n == 0 || n >= sizeof dir) return {};
    return std::string(dir, n) + "\\PIXENV.INI";
}

// A section or key name that the settings file can hold as written.
bool PlainName(const char* s, bool key) {
    if (!s || !*s) return false;
    for (const char* p = s; *p; ++p) {
        // A line break would split the line in the file, a closing bracket could end a section
        // name early, and an equals sign in a key would move the start of its value. A section
        // name may contain an equals sign.
        if (*p == '\r' || *p == '\n' || *p == ']' || (key && *p == '=')) return false;
    }
    return true;
}

}  // namespace

extern "C" {

// ---- sessions ------------------------------------------------------------------

void* PixSessionCreate(void) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    auto session = std::make_unique<Session>();
    // The address is read before the move, since the unique_ptr is empty afterwards.
    void* key = session.get();
    Sessions().emplace(key, std::move(session));
    return key;
}

// Erasing the map entry frees the session. A null or unknown pointer changes nothing, and later
// calls with the old pointer fail in FindSession.
void PixSessionDestroy(void* session) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (session) Sessions().erase(session);
}

int32_t PixSessionSetUser(void* session, void* user) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Session* s = FindSession(session);
    if (!s) return PIX_ERR_BAD_ARGUMENT;
    s->user = user;
    return 0;
}

// Null means either an unknown session or one whose host pointer was not set; the two cannot be
// told apart here.
void* PixSessionUser(void* session) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Session* s = FindSession(session);
    return s ? s->user : nullptr;
}

// A set arriving here goes straight to Store::Message, past SetAndFollow, so it neither forces
// dependents nor reports values left outside their choices.
int32_t PixStoreMessage(void* session, uint16_t id, uint16_t message, int32_t lParam1,
                        PixLParam lParam2) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Session* s = FindSession(session);
    if (!s) return PixStatus(PIX_ERR_BAD_ARGUMENT, id);
    return Status(s->store.Message(message, lParam1, lParam2), id);
}

// The result only says whether the session exists; what was found is read with
// PixSessionErrorCount and PixSessionError. Each call appends its findings again, so a second
// check of the same state repeats them until the store's limit is reached.
int32_t PixSessionCheck(void* session) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Session* s = FindSession(session);
    if (!s) return PIX_ERR_BAD_ARGUMENT;
    s->store.CheckDeclarations();
    return 0;
}

int32_t PixSessionErrorCount(void* session) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Session* s = FindSession(session);
    return s ? static_cast<int32_t>(s->store.DriverErrors().size()) : PIX_ERR_BAD_ARGUMENT;
}

int32_t PixSessionError(void* session, int32_t index, char* buffer, int32_t size) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Session* s = FindSession(session);
    if (!s || !buffer || size <= 0 || index < 0 ||
        static_cast<size_t>(index) >= s->store.DriverErrors().size()) {
        return PIX_ERR_BAD_ARGUMENT;
    }
    const std::string& text = s->store.DriverErrors()[static_cast<size_t>(index)];
    // With size 10, at most 9 characters are copied and the terminator takes the tenth byte. The
    // return value is the length copied, so a result of size - 1 can mean that the text was cut.
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

int32_t PixStoreTagCount(void* session) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Session* s = FindSession(session);
    return s ? static_cast<int32_t>(s->store.Tags().size()) : PIX_ERR_BAD_ARGUMENT;
}

static void FillTag(const pixdfltn::Tag& t, PIXTAGINFO* info) {
    // Clearing the whole structure first keeps the bytes behind the terminator of Text from
    // carrying old memory to the host.
    std::memset(info, 0, sizeof *info);
    info->Tag = t.tag;
    info->Type = t.type;
    info->Set = t.value.set ? 1 : 0;
    info->Num = t.value.num;
    info->Denom = t.value.denom;
    CopyText(info->Text, t.value.text);
}

// Store::Declare appends new tags and leaves a repeated one in its place, so an index keeps naming
// the same tag while the host runs through the list.
int32_t PixStoreTagAt(void* session, int32_t index, PIXTAGINFO* info) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Session* s = FindSession(session);
    if (!s || !info || index < 0 || static_cast<size_t>(index) >= s->store.Tags().size()) {
        return PIX_ERR_BAD_ARGUMENT;
    }
    FillTag(s->store.Tags()[static_cast<size_t>(index)], info);
    return 0;
}

int32_t PixStoreTag(void* session, uint16_t tag, PIXTAGINFO* info) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Session* s = FindSession(session);
    if (!s || !info) return PIX_ERR_BAD_ARGUMENT;
    const pixdfltn::Tag* t = s->store.Find(tag);
    if (!t) return PIX_ERR_UNKNOWN_TAG;
    FillTag(*t, info);
    return 0;
}

int32_t PixStoreChoices(void* session, uint16_t tag, PIXCHOICEINFO* info) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Session* s = FindSession(session);
    if (!s || !info) return PIX_ERR_BAD_ARGUMENT;
    std::memset(info, 0, sizeof *info);
    const pixdfltn::Tag* t = s->store.Find(tag);
    if (!t) return PIX_ERR_UNKNOWN_TAG;
    const pixdfltn::Block* b = s->store.ChoicesOf(tag).block;
    // The tag's own type stands when no block applies, and Kind stays 0 from the memset. Otherwise
    // the block's type replaces it below, because the entries are expressed in that type.
    info->Type = t->type;
    if (!b) return 0;
    info->Kind = b->kind;
    info->Type = b->type;
    info->Block = b->number;
    if (b->kind == PIX_CHOICE_LIST) {
        info->Count = static_cast<int32_t>(b->entries.size());
    } else {
        // For a range this is the number of values that can be stepped through: 100 to 300 in
        // steps of 50 gives 5.
        info->Count = s->store.Count(tag);
        info->Min = Rat(b->min);
        info->Max = Rat(b->max);
        info->Step = Rat(b->step);
        info->HasPreferred = b->preferred.set ? 1 : 0;
        info->Preferred = Rat(b->preferred);
    }
    return 0;
}

int32_t PixStoreChoiceEntry(void* session, uint16_t tag, int32_t index, PIXCHOICEENTRY* entry) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Session* s = FindSession(session);
    if (!s || !entry) return PIX_ERR_BAD_ARGUMENT;
    std::memset(entry, 0, sizeof *entry);
    if (!s->store.Find(tag)) return PIX_ERR_UNKNOWN_TAG;
    // A list gives its stored entry, a range a value calculated from minimum and step. A list slot
    // that was never filled still succeeds, with Set 0; an index outside the count, or a tag
    // without a block, is an error.
    const auto v = s->store.Choice(tag, index);
    if (!v) return PIX_ERR_BAD_ARGUMENT;
    entry->Set = v->set ? 1 : 0;
    entry->Num = v->num;
    entry->Denom = v->denom;
    CopyText(entry->Text, v->text);
    return 0;
}

int32_t PixStoreDependents(void* session, uint16_t tag, uint16_t* tags, int32_t max) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Session* s = FindSession(session);
    if (!s || (max > 0 && !tags)) return PIX_ERR_BAD_ARGUMENT;
    const auto list = s->store.Dependents(tag);
    // The loop stops at max, but the full count is returned. A host can therefore pass max 0 with
    // a null array to learn the size, then call again.
    for (size_t i = 0; i < list.size() && static_cast<int32_t>(i) < max; ++i) tags[i] = list[i];
    return static_cast<int32_t>(list.size());
}

// ---- the default handling --------------------------------------------------------

// Sets (800, 801, 802) are stored when the tag is declared with a fitting
// type and the current choices allow the value, and the tag's declared
// dependents follow through the driver (SetThroughDefault); the other store messages are
// answered as the host answers them. Messages of the driver interface that
// need nothing of the framework give 0; any other message
// PIX_ERR_NOT_SUPPORTED.
int32_t WINAPI PixDrvDefault2(void* hDriver, uint16_t iMessage, int32_t lParam1,
                              PixLParam lParam2) {
    switch (iMessage) {
        case PIX_MSG_LIST_SETUP:
        case PIX_MSG_CHECK_RES:
        case PIX_MSG_INSTANCE:
        case PIX_MSG_GET_SETUP:
        case PIX_MSG_ZONE_PAPER:
        case PIX_MSG_ZONE_REFRESH:
        case PIX_MSG_OPEN:
        case PIX_MSG_START_PAGE:
        case PIX_MSG_CLOSE:
        case PIX_MSG_END_PAGE:
        case PIX_MSG_READ_DATA:
        case PIX_MSG_NEXT_PAGE:
            return 0;
        case PIX_MSG_SET_STRING:
        case PIX_MSG_SET_LONG:
        case PIX_MSG_SET_RATIONAL:
            // Without a handle there is no identification word to report, so the status carries 0.
            if (!hDriver) return PixStatus(PIX_ERR_BAD_ARGUMENT, 0);
            return SetThroughDefault(static_cast<const PIXDRVHANDLE*>(hDriver), iMessage, lParam1,
                                     lParam2);
        case PIX_MSG_DECLARE:
        case PIX_MSG_GET_LONG:
        case PIX_MSG_GET_RATIONAL:
        case PIX_MSG_DEP_COUNT:
        case PIX_MSG_DEP_TAG:
        case PIX_MSG_CHOICE_OPEN:
        case PIX_MSG_CHOICE_BIND:
        case PIX_MSG_CHOICE_COUNT:
        case PIX_MSG_CHOICE_TEXT:
        case PIX_MSG_ENTRY_NUMBER:
        case PIX_MSG_ENTRY_RATIONAL:
        case PIX_MSG_ENTRY_STRING:
        case PIX_MSG_CHOICE_CONDITION: {
            if (!hDriver) return PixStatus(PIX_ERR_BAD_ARGUMENT, 0);
            const auto* handle = static_cast<const PIXDRVHANDLE*>(hDriver);
            // PixStoreMessage takes the lock and checks hData itself, so neither is needed here.
            return PixStoreMessage(handle->Own.hData, handle->Id, iMessage, lParam1, lParam2);
        }
        default:
            return PixStatus(PIX_ERR_NOT_SUPPORTED,
                             hDriver ? static_cast<const PIXDRVHANDLE*>(hDriver)->Id : 0);
    }
}

int32_t WINAPI PixEnvGet(int32_t zero, const char* section, const char* key, char* buffer,
                         int32_t size) {
    (void)zero;
    if (!buffer || size <= 0) return PIX_ERR_BAD_ARGUMENT;
    // The buffer is emptied before the names are checked, so a refused name or an unknown Windows
    // directory still leaves a terminated, empty string.
    buffer[0] = '\0';
    if (!PlainName(section, false) || !PlainName(key, true)) return PIX_ERR_BAD_ARGUMENT;
    const std::string file = SettingsFile();
    // Reading without a known settings file counts as an empty setting, not as an error. PixEnvPut
    // does report that case, since the value would be lost.
    if (file.empty()) return 0;
    return static_cast<int32_t>(plat_profile_get_string(section, key, "", buffer,
                                                        static_cast<uint32_t>(size), file.c_str()));
}

int32_t WINAPI PixEnvPut(int32_t zero, const char* section, const char* key, const char* value) {
    (void)zero;
    if (!PlainName(section, false) || !PlainName(key, true) || !value) return PIX_ERR_BAD_ARGUMENT;
    for (const char* p = value; *p; ++p) {
        // A line break in the value would end its line and let the rest be read as another entry
        // of the file.
        if (*p == '\r' || *p == '\n') return PIX_ERR_BAD_ARGUMENT;
    }
    const std::string file = SettingsFile();
    if (file.empty()) return PIX_ERR_SETTINGS_WRITE;
    return plat_profile_write_string(section, key, value, file.c_str()) ? 0
                                                                        : PIX_ERR_SETTINGS_WRITE;
}

}  // extern "C"
