// The recovery journal: the unsaved edits of the text, kept in a private file so that a
// crash, a kill or a power cut loses at most about a second of typing. It records what the
// text started from (a file, known by its name, identity and a hash of the text it loaded
// as, or the text itself) and then every edit (position, bytes removed, bytes inserted),
// never whole copies of the text, except when it compacts itself. Each record carries its
// own checksum, so a journal cut short by a power cut gives back everything up to its last
// complete record.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "document.h"
#include "filedescriptor.h"
#include "fileidentity.h"

namespace textcore {

// A 64-bit hash of bytes handed in pieces; the same bytes in any cut give the same value.
// Fast rather than secure: it tells whether a file still holds the text it held.
class TextHash {
  public:
    void add(std::string_view bytes);
    std::uint64_t value() const;

  private:
    void mix(std::uint64_t word);
    std::uint64_t state_ = 0x243F6A8885A308D3ull;
    std::uint64_t length_ = 0;
    unsigned char pending_[8] = {};
    std::size_t pendingCount_ = 0;
};

std::uint64_t hashOf(const Document& document);

// What the main window knows of its open name: Save writes there, replaces a file there
// only when this run has seen it, and asks first when it changed since.
struct OpenNameState {
    std::string name;
    bool seen = false;
    std::optional<FileIdentity> identity;
    bool operator==(const OpenNameState&) const = default;
};

// What the edits start from.
struct JournalBase {
    OpenNameState open;
    bool fromFile = false;
    // fromFile: the file the text was loaded from or saved to, and what it was then.
    std::string fileName;
    FileIdentity identity;
    std::uint64_t length = 0;
    std::uint64_t hash = 0;
    // Otherwise the text itself.
    std::string text;
    std::string codePage;  // the name of the code page the text was shown in
    bool operator==(const JournalBase&) const = default;
};

struct JournalEdit {
    std::uint64_t at = 0;
    std::uint64_t removed = 0;
    std::string inserted;
    bool operator==(const JournalEdit&) const = default;
};

// The records, as bytes.
std::string journalMagic();
std::string encodeBase(const JournalBase& base);
std::string encodeEdit(const JournalEdit& edit);
std::string encodeOpenName(const OpenNameState& open);

// A journal read back: the last base in it, the edits after it, and the open name as last
// recorded. `valid` when the magic and at least one base were read; `damaged` when bytes
// followed the last complete record (a write cut short).
struct JournalContents {
    bool valid = false;
    bool damaged = false;
    JournalBase base;
    std::vector<JournalEdit> edits;
};
JournalContents readJournal(std::string_view bytes);

// Applies the edits in order to a text of `length` bytes through `apply`; false, having
// applied none, when one of them does not fit the text it would meet.
bool replayEdits(const std::vector<JournalEdit>& edits, std::uint64_t length,
                 const std::function<void(const JournalEdit&)>& apply);

// The journals' folder: $XDG_STATE_HOME/felm, or ~/.local/state/felm, made if missing
// (mode 0700, as is every folder made on the way) and made private if it was not. Empty
// when there is none to be had.
std::string journalFolder();

// A journal whose process is gone, found at start, held locked so that no other process
// takes it too.
struct OrphanJournal {
    std::string path;
    FileDescriptor lock;
    JournalContents contents;
};
// The newest journal in FOLDER that no running process holds, with a base to start from.
std::optional<OrphanJournal> findOrphanJournal(const std::string& folder);

// This process's journal. Its file is made at the first edit after a base, with a name no
// other process uses, and held under an exclusive lock for as long as the process lives:
// whether its process is gone is decided by that lock. Writing is done by a thread of its
// own: edit() only appends to a queue, so typing never waits for the disk; the thread
// writes what came within a fifth of a second and syncs it to the disk.
class Journal {
  public:
    explicit Journal(std::string folder);
    ~Journal();  // writes what is queued and leaves the file: only discard() removes it
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // The text is now BASE: the journal so far is removed.
    void reset(JournalBase base);
    // The text was replaced by one nothing is known of yet: the next edit writes the whole
    // text as the base (a load calls reset() right after, so a loaded file is not copied).
    void forgetBase();
    // An edit of DOCUMENT just made (its new bytes are read from it). Compacts the journal
    // into one whole-text base when it has grown past the text's own size.
    // The open name is asked for only when the whole text is written, not at every key.
    void edit(const Document& document, const DocumentChange& change,
              const std::function<OpenNameState()>& open, std::string_view codePage);
    void openNameChanged(const OpenNameState& open);
    // Removes the journal: the text is saved or thrown away on purpose.
    void discard();
    // Waits until everything queued is on the disk.
    void flush();
    // A journal recovered from a process that is gone: removed once this one holds the
    // recovered text safely on the disk, or with this one.
    void adopt(OrphanJournal orphan);

    // The journal file's name; empty while there is none.
    std::string path() const;

    // A journal grows to at least this before it is compacted, so that a short text is not
    // rewritten at every key.
    static constexpr std::uint64_t kCompactionFloor = 64 << 10;

  private:
    struct Item {
        enum Kind { Reset, Edit, OpenName, Discard, Adopt } kind;
        // Reset: write the base at once, in place of the journal so far (a compaction, a
        // recovered text), instead of removing that and waiting for an edit.
        bool writeNow = false;
        JournalBase base;
        JournalEdit edit;
        OpenNameState open;
        std::optional<OrphanJournal> orphan;
    };
    void enqueue(Item item);
    void run();
    void process(std::vector<Item>& items);
    bool writeAll(std::string_view bytes);
    bool startFile();
    void removeFile();
    void removeAdopted();

    const std::string folder_;
    FileDescriptor folderFd_;
    std::uint64_t nextName_ = 0;

    // Shared with the writing thread.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<Item> queue_;
    std::uint64_t queued_ = 0;
    std::uint64_t written_ = 0;
    bool flushing_ = false;
    bool stopping_ = false;
    std::string path_;

    // The main thread's own view: what it has handed over since the last base.
    bool baseKnown_ = false;
    std::uint64_t journalBytes_ = 0;

    // The writing thread's own.
    FileDescriptor file_;
    JournalBase base_;
    std::optional<OrphanJournal> adopted_;

    std::thread thread_;
};

}  // namespace textcore
