// Which scanner the scanner access library opens. The library opens the
// position that lmdrv32.ini in the Windows directory names (section SCSI,
// SelectAdapter and SelectID) when InitializeScanner runs; when no scanner
// answers there it falls back to the last scanner it found. A program picks
// its scanner by writing that entry and opening the library (directly, or
// through the driver module), and puts the earlier entry back afterwards.
//
// Every process on the machine shares the one file, so that write, the open
// and the check of what was opened run under one lock between processes,
// taken on "lmdrv32.ini.select" beside the file (natively an flock(); on
// Windows a named mutex). It is not the profile writers' own
// "lmdrv32.ini.lock": that one is taken for each single write, and a
// process holding it across writes would wait for itself. Everything that
// writes the selection takes this lock: a write between another process's
// write and its open would make that process open this one's scanner.
//
// With the lock held the library cannot have read another process's
// selection, so the scanner it opened is ours unless it fell back. The
// library reports only the SCSI ID of its scanner (PortAddress); the
// fallback that keeps the ID (a twin at the same ID on another adapter) is
// told apart by asking the named position itself with INQUIRY through the
// kit's own ASPI: the library falls back only when no scanner answers there.
#pragma once

#include <functional>
#include <string>

#include "lmclient/aspi_client.h"
#include "lmplat/platform.h"

namespace lmclient {

inline constexpr const char* kSelectionFileName = "\\lmdrv32.ini";
inline constexpr const char* kSelectionLockName = "\\lmdrv32.ini.select";

// <windows>\lmdrv32.ini ("." when the Windows directory is not known).
std::string SelectionFile();

// The selection lock, held while the object lives (held() false when it
// could not be taken). Not to be taken twice by one thread.
class SelectionLock {
public:
    SelectionLock();
    ~SelectionLock();
    SelectionLock(const SelectionLock&) = delete;
    SelectionLock& operator=(const SelectionLock&) = delete;
    bool held() const { return lock_ != nullptr; }

private:
    plat_lock lock_ = nullptr;
};

// The entry naming (adapter, target), written under the selection lock and
// held until the object ends, which puts the earlier entry back (unless
// Keep() was called: then the entry stays as the user's default) and
// releases the lock. held() false: the lock could not be taken, and nothing
// was written.
class ScopedSelection {
public:
    ScopedSelection(int adapter, int target);
    ~ScopedSelection();
    ScopedSelection(const ScopedSelection&) = delete;
    ScopedSelection& operator=(const ScopedSelection&) = delete;
    bool held() const { return lock_.held(); }
    void Keep() { keep_ = true; }

private:
    struct Key {
        const char* name;
        bool present = false;
        std::string value;
    };
    SelectionLock lock_;
    std::string file_;
    Key earlier_id_, earlier_adapter_;
    bool keep_ = false;
};

// What opening the library at a position came to.
enum class Selected {
    Yes,           // the library opened the scanner at that position
    NotOpened,     // the open failed
    OtherScanner,  // it opened another scanner (refused: the caller closes it)
    NoLock,        // the selection lock could not be taken; nothing was done
};

// The caller's two steps: open the library (InitializeScanner, or the
// driver's open that runs it), and the SCSI ID of the scanner it opened (the
// library's PortAddress).
struct OpenSteps {
    std::function<bool()> open;
    std::function<std::string()> opened_id;
};

// Under the selection lock: write (adapter, target) as the selection, open,
// check the opened scanner's ID and that a scanner answers INQUIRY at the
// position, and put the earlier entry back unless `keep`.
Selected SelectAndOpen(AspiClient& aspi, int adapter, int target, bool keep,
                       const OpenSteps& steps);

}  // namespace lmclient
