// The recovery journal: the unsaved edits of the text, kept in a private file so that a
// crash, a kill or a power cut loses at most about a second of typing. It records what the
// text started from (a file, known by its name, identity and a hash of the text it loaded
// as, or the text itself) and then every edit (position, bytes removed, bytes inserted),
// never whole copies of the text, except when it compacts itself. Each record carries its
// own checksum, so a journal cut short by a power cut gives back everything up to its last
// complete record.
#pragma once

#include <unistd.h>
#include <atomic>
#include <chrono>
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

// Reads up to `size` bytes of a journal from `offset` into `into`: fewer only at its end (0
// there, or on an error). A journal is read through one of these, never held whole.
using JournalBytes = std::function<std::size_t(std::uint64_t offset, char* into, std::size_t size)>;
JournalBytes journalBytesOf(std::string_view bytes);
JournalBytes journalBytesOf(int fd);
// Told how far a reading has come, in bytes of the journal, every few megabytes.
using JournalProgress = std::function<void(std::uint64_t done)>;

// A journal read through once, holding none of its texts: the last base in it, whose own text
// (when it has one) stays in the journal at `textAt`, the open name as last recorded, and
// where the edits after the base lie. `valid` when the magic and at least one base were read;
// `damaged` when bytes followed the last complete record (a write cut short); `editsFit` when
// each edit fits the text it meets, which is then `length` bytes long.
struct JournalContents {
    bool valid = false;
    bool damaged = false;
    JournalBase base;  // its `text` left empty
    std::uint64_t textAt = 0;
    std::uint64_t textSize = 0;
    std::uint64_t editsAt = 0;  // the records after the base, up to `end`
    std::uint64_t end = 0;
    bool editsFit = true;
    std::uint64_t length = 0;
};
JournalContents readJournal(const JournalBytes& bytes, const JournalProgress& progress = {});
// The base's own text into `text` (empty for a base that is a file); false when the journal
// no longer holds it.
bool readJournalText(const JournalBytes& bytes, const JournalContents& contents, std::string& text);
// Applies the edits after the base, in order, through `apply`, an insertion in pieces of at
// most kReplayPiece bytes (a larger edit comes as several: the first removes and inserts its
// first piece, each other inserts where the one before ended), so that no edit is ever held
// whole. False, having applied none, when they do not fit the text; false part way when the
// journal changed since it was read.
constexpr std::size_t kReplayPiece = std::size_t{1} << 20;
bool replayJournal(const JournalBytes& bytes, const JournalContents& contents,
                   const std::function<void(const JournalEdit&)>& apply,
                   const JournalProgress& progress = {});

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
std::optional<OrphanJournal> findOrphanJournal(const std::string& folder,
                                               const JournalProgress& progress = {});

// A journal whose text could not be rebuilt is set aside under a name no start offers again:
// NAME.journal becomes NAME.journal.set-aside, kept for the user. While a text is rebuilt its
// journal is NAME.journal.recovering, so that a process that dies rebuilding it (out of
// memory) does not leave a journal that kills every later start.
std::string setAside(const std::string& path);
std::string markRecovering(const std::string& path);
// The journals that were being rebuilt by a process that is gone, each now set aside: their
// new names.
std::vector<std::string> setAsideAbandonedRecoveries(const std::string& folder);

// This process's journal. Its file is made at the first edit after a base, with a name no
// other process uses, and held under an exclusive lock for as long as the process lives:
// whether its process is gone is decided by that lock. Writing is done by a thread of its
// own: edit() only appends to a queue, so typing never waits for the disk; the thread
// writes what came within a fifth of a second and syncs it to the disk.
//
// A write that fails (a full disk) is cut off the file again, back to its last whole record,
// and nothing more is added to that file: an edit missing from it would misplace every
// later one. The text is then not protected until the whole of it is written again as a new
// journal, which edit() and protectAgain() try while there is room for it.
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
    // An insertion of kLargeEdit bytes or more, and a compaction, are written straight from
    // the document while the caller waits for the write (not for the sync), so that the
    // journal never holds a copy of a large text.
    void edit(const Document& document, const DocumentChange& change,
              const std::function<OpenNameState()>& open, std::string_view codePage);
    // The text is now DOCUMENT, nothing known of it: written whole as the base, at once,
    // straight from the document (a recovered text).
    void writeWhole(const Document& document, const OpenNameState& open, std::string_view codePage);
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

    // False from a write that failed until the text is on the disk again (written whole,
    // loaded or saved).
    bool protecting() const { return !unprotected_.load(); }
    // Called, from the writing thread, each time protecting() changes.
    void onProtectionChanged(std::function<void(bool protecting)> changed);
    // While the text is not protected and its folder has room for it: writes it whole, at
    // once, as edit() does at a compaction. Edits are not written meanwhile; edit() itself
    // tries this at most every kRetryInterval.
    void protectAgain(const Document& document, const OpenNameState& open,
                      std::string_view codePage);
    static constexpr std::chrono::milliseconds kRetryInterval{1000};

    // What writes the journal's bytes: ::write, or in a test a disk that fills up.
    using WriteCall = ssize_t (*)(int fd, const void* bytes, std::size_t size);
    void setWriteCall(WriteCall call) { write_ = call; }

    // A journal grows to at least this before it is compacted, so that a short text is not
    // rewritten at every key.
    static constexpr std::uint64_t kCompactionFloor = 64 << 10;
    static constexpr std::uint64_t kLargeEdit = 1 << 20;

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
        // Reset and Edit: the base's text, or the edit's inserted bytes (`edit.inserted`
        // left empty, its length in `insertedSize`), are read from this document; its caller
        // waits until they are written.
        const Document* document = nullptr;
        std::uint64_t insertedSize = 0;
    };
    void enqueue(Item item);
    void run();
    void process(std::vector<Item>& items);
    bool writeAll(std::string_view bytes);
    // Records go to the file only through this: `write` writes one or more whole records;
    // when it fails, what it wrote is cut off again and the text is not protected.
    bool append(const std::function<bool()>& write);
    // After a failed write or sync: the file cut back to `end` and nothing more added to it.
    void stopProtecting(std::uint64_t end);
    void setProtecting(bool protecting);
    // A record of `kind` whose payload is `head` and then `rest`, or the bytes [from, to) of
    // `document` where one is given, written and checksummed piece by piece.
    bool writeRecord(char kind, std::string_view head, std::string_view rest,
                     const Document* document, std::uint64_t from, std::uint64_t to);
    bool writeEdit(const Item& item);
    // A new file holding the base, its text from DOCUMENT where one is given.
    bool startFile(const Document* document);
    void writeNow(Item item);
    void documentRead();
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
    bool readingDocument_ = false;  // the caller of writeNow() waits until this is false
    bool stopping_ = false;
    std::string path_;

    std::function<void(bool)> protectionChanged_;

    // The main thread's own view: what it has handed over since the last base.
    bool baseKnown_ = false;
    std::uint64_t journalBytes_ = 0;
    std::chrono::steady_clock::time_point lastAttempt_{};

    // Set by the writing thread when a write failed, cleared when a base is written.
    std::atomic<bool> unprotected_{false};
    std::atomic<WriteCall> write_{&::write};

    // The writing thread's own.
    FileDescriptor file_;
    JournalBase base_;
    bool baseHeld_ = true;  // base_ is whole: a file can be started from it
    std::optional<OrphanJournal> adopted_;
    // The ends of the last whole record written to file_, and of the last one synced.
    std::uint64_t wholeEnd_ = 0;
    std::uint64_t syncedEnd_ = 0;

    std::thread thread_;
};

}  // namespace textcore
