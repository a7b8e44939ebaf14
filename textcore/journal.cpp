#include "journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

#include "privatefolder.h"

namespace textcore {

// ---- The hash ----

void TextHash::mix(std::uint64_t word) {
    state_ ^= word * 0x9E3779B97F4A7C15ull;
    state_ = std::rotl(state_, 31) * 0xC2B2AE3D27D4EB4Full;
}

void TextHash::add(std::string_view bytes) {
    length_ += bytes.size();
    while (pendingCount_ != 0 && !bytes.empty()) {
        pending_[pendingCount_++] = static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
        if (pendingCount_ == 8) {
            std::uint64_t word;
            std::memcpy(&word, pending_, 8);
            mix(word);
            pendingCount_ = 0;
        }
    }
    if (pendingCount_ != 0) {
        return;
    }
    while (bytes.size() >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data(), 8);
        mix(word);
        bytes.remove_prefix(8);
    }
    std::memcpy(pending_, bytes.data(), bytes.size());
    pendingCount_ = bytes.size();
}

std::uint64_t TextHash::value() const {
    TextHash last = *this;
    std::uint64_t word = 0;
    std::memcpy(&word, pending_, pendingCount_);
    last.mix(word);
    last.mix(length_);
    std::uint64_t h = last.state_;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

std::uint64_t hashOf(const Document& document) {
    TextHash hash;
    document.forEachPiece(0, document.length(), [&](std::string_view piece) {
        hash.add(piece);
        return true;
    });
    return hash.value();
}

// ---- The records ----
//
// The file starts with the magic; then records, each: the payload's length (4 bytes), its
// kind (1 byte), the payload, and a hash of the three (8 bytes). Numbers are little-endian.

namespace {

constexpr std::string_view kMagic = "FELMJRN1";
enum Kind : char { kBase = 'B', kEdit = 'E', kOpenName = 'N' };

void putNumber(std::string& out, std::uint64_t value, int bytes = 8) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}

void putString(std::string& out, std::string_view s) {
    putNumber(out, s.size());
    out.append(s);
}

void putIdentity(std::string& out, const FileIdentity& id) {
    putNumber(out, id.device);
    putNumber(out, id.inode);
    putNumber(out, id.size);
    putNumber(out, static_cast<std::uint64_t>(id.modifiedSeconds));
    putNumber(out, static_cast<std::uint64_t>(id.modifiedNanoseconds));
}

void putOpenName(std::string& out, const OpenNameState& open) {
    putString(out, open.name);
    out.push_back(open.seen ? 1 : 0);
    out.push_back(open.identity ? 1 : 0);
    putIdentity(out, open.identity.value_or(FileIdentity{}));
}

std::uint64_t checksum(std::string_view framed) {
    TextHash hash;
    hash.add(framed);
    return hash.value();
}

std::string record(Kind kind, const std::string& payload) {
    std::string out;
    out.reserve(payload.size() + 13);
    putNumber(out, payload.size(), 4);
    out.push_back(kind);
    out += payload;
    putNumber(out, checksum(out));
    return out;
}

}  // namespace

std::string journalMagic() {
    return std::string(kMagic);
}

namespace {

// A base's payload up to its own text, and the length of that text.
std::string baseHead(const JournalBase& base, std::uint64_t textSize) {
    std::string payload;
    putOpenName(payload, base.open);
    payload.push_back(base.fromFile ? 1 : 0);
    putString(payload, base.fileName);
    putIdentity(payload, base.identity);
    putNumber(payload, base.length);
    putNumber(payload, base.hash);
    putString(payload, base.codePage);
    putNumber(payload, textSize);
    return payload;
}

}  // namespace

std::string encodeBase(const JournalBase& base) {
    return record(kBase, baseHead(base, base.text.size()) + base.text);
}

// What an edit's record takes beside its inserted bytes: length, kind, offset, removed
// count and checksum.
constexpr std::uint64_t kEditRecordOverhead = 4 + 1 + 8 + 8 + 8;

std::string encodeEdit(const JournalEdit& edit) {
    std::string payload;
    putNumber(payload, edit.at);
    putNumber(payload, edit.removed);
    payload += edit.inserted;
    return record(kEdit, payload);
}

std::string encodeOpenName(const OpenNameState& open) {
    std::string payload;
    putOpenName(payload, open);
    return record(kOpenName, payload);
}

// ---- Reading ----

JournalBytes journalBytesOf(std::string_view bytes) {
    return [bytes](std::uint64_t offset, char* into, std::size_t size) -> std::size_t {
        if (offset >= bytes.size()) {
            return 0;
        }
        const std::size_t n = std::min<std::uint64_t>(size, bytes.size() - offset);
        std::memcpy(into, bytes.data() + offset, n);
        return n;
    };
}

JournalBytes journalBytesOf(int fd) {
    return [fd](std::uint64_t offset, char* into, std::size_t size) -> std::size_t {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n =
                ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        return done;
    };
}

namespace {

// Names, code pages and paths longer than this are no journal's of this program.
constexpr std::uint64_t kFieldLimit = 1 << 16;

std::uint64_t numberIn(const char* bytes, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    }
    return value;
}

// A journal read on from an offset through a buffer of its own, adding what a record's
// checksum covers to that checksum as it goes.
class JournalStream {
  public:
    JournalStream(const JournalBytes& bytes, std::uint64_t at, const JournalProgress& progress)
        : bytes_(bytes), progress_(progress), position_(at), told_(at) {}
    std::uint64_t position() const { return position_; }
    // The next n bytes into `out` (passed by when null), into `sum` when given; false at the
    // end of the journal.
    bool take(char* out, std::uint64_t n, TextHash* sum) {
        while (n > 0) {
            if (next_ == size_ && !fill()) {
                return false;
            }
            const std::size_t part = std::min<std::uint64_t>(n, size_ - next_);
            if (sum != nullptr) {
                sum->add({buffer_.get() + next_, part});
            }
            if (out != nullptr) {
                std::memcpy(out, buffer_.get() + next_, part);
                out += part;
            }
            next_ += part;
            position_ += part;
            n -= part;
        }
        return true;
    }
    bool number(std::uint64_t& value, int size, TextHash* sum) {
        char bytes[8];
        if (!take(bytes, size, sum)) {
            return false;
        }
        value = numberIn(bytes, size);
        return true;
    }

  private:
    static constexpr std::size_t kBuffer = 1 << 16;
    bool fill() {
        if (position_ - told_ >= (std::uint64_t{16} << 20) && progress_) {
            progress_(position_);
            told_ = position_;
        }
        size_ = bytes_(position_, buffer_.get(), kBuffer);
        next_ = 0;
        return size_ != 0;
    }
    const JournalBytes& bytes_;
    const JournalProgress& progress_;
    std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kBuffer);
    std::size_t size_ = 0;
    std::size_t next_ = 0;
    std::uint64_t position_;
    std::uint64_t told_;
};

// One record's payload as it is read: every read fails softly past the payload's end (the
// record is then not used), and `ended` when the journal itself ended.
class Payload {
  public:
    Payload(JournalStream& stream, std::uint64_t size, TextHash& sum)
        : stream_(stream), left_(size), sum_(sum) {}
    bool ok() const { return ok_; }
    std::uint64_t left() const { return left_; }
    std::uint64_t number(int size = 8) {
        std::uint64_t value = 0;
        if (!fits(static_cast<std::uint64_t>(size))) {
            return fail();
        }
        if (!stream_.number(value, size, &sum_)) {
            ended_ = true;
            return fail();
        }
        left_ -= static_cast<std::uint64_t>(size);
        return value;
    }
    std::string string() {
        const std::uint64_t n = number();
        if (n > kFieldLimit || !fits(n)) {
            fail();
            return {};
        }
        std::string out(n, '\0');
        if (!stream_.take(out.data(), n, &sum_)) {
            ended_ = true;
            fail();
            return {};
        }
        left_ -= n;
        return out;
    }
    bool flag() { return number(1) != 0; }
    // Read, but not what this program writes: the record is not used.
    void reject() { ok_ = false; }
    FileIdentity identity() {
        FileIdentity id;
        id.device = number();
        id.inode = number();
        id.size = number();
        id.modifiedSeconds = static_cast<std::int64_t>(number());
        id.modifiedNanoseconds = static_cast<std::int64_t>(number());
        return id;
    }
    OpenNameState openName() {
        OpenNameState open;
        open.name = string();
        open.seen = flag();
        const bool hasIdentity = flag();
        const FileIdentity id = identity();
        if (hasIdentity) {
            open.identity = id;
        }
        return open;
    }
    // Passes over the rest of the payload, into the checksum; false when the journal ended.
    bool finish() {
        if (ended_ || !stream_.take(nullptr, left_, &sum_)) {
            return false;
        }
        left_ = 0;
        return true;
    }

  private:
    bool fits(std::uint64_t n) const { return ok_ && n <= left_; }
    std::uint64_t fail() {
        ok_ = false;
        return 0;
    }
    JournalStream& stream_;
    std::uint64_t left_;
    TextHash& sum_;
    bool ok_ = true;
    bool ended_ = false;
};

// The frame of a record: its payload's length and kind, into its checksum.
bool recordHead(JournalStream& stream, TextHash& sum, std::uint64_t& size, char& kind) {
    char head[5];
    if (!stream.take(head, 5, &sum)) {
        return false;
    }
    size = numberIn(head, 4);
    kind = head[4];
    return true;
}

bool recordSum(JournalStream& stream, const TextHash& sum) {
    std::uint64_t stored = 0;
    return stream.number(stored, 8, nullptr) && stored == sum.value();
}

}  // namespace

JournalContents readJournal(const JournalBytes& bytes, const JournalProgress& progress) {
    JournalContents contents;
    char magic[kMagic.size()];
    if (bytes(0, magic, sizeof magic) != sizeof magic ||
        std::string_view(magic, sizeof magic) != kMagic) {
        return contents;
    }
    JournalStream stream(bytes, kMagic.size(), progress);
    for (;;) {
        const std::uint64_t at = stream.position();
        TextHash sum;
        std::uint64_t size = 0;
        char kind = 0;
        if (!recordHead(stream, sum, size, kind)) {
            contents.damaged = stream.position() != at;
            break;
        }
        Payload payload(stream, size, sum);
        JournalBase base;
        std::uint64_t textSize = 0;
        std::uint64_t textAt = 0;
        JournalEdit edit;
        OpenNameState open;
        switch (kind) {
            case kBase:
                base.open = payload.openName();
                base.fromFile = payload.flag();
                base.fileName = payload.string();
                base.identity = payload.identity();
                base.length = payload.number();
                base.hash = payload.number();
                base.codePage = payload.string();
                textSize = payload.number();
                textAt = stream.position();
                if (textSize != payload.left()) {
                    payload.reject();
                }
                break;
            case kEdit:
                edit.at = payload.number();
                edit.removed = payload.number();
                break;
            case kOpenName:
                open = payload.openName();
                break;
            default:
                break;  // a kind this version does not know: passed over
        }
        const std::uint64_t inserted = payload.left();
        if (!payload.finish() || !recordSum(stream, sum)) {
            contents.damaged = true;
            break;
        }
        if (payload.ok() && kind == kBase) {
            contents.valid = true;
            contents.base = std::move(base);
            contents.textAt = textAt;
            contents.textSize = textSize;
            contents.editsAt = stream.position();
            contents.editsFit = true;
            contents.length = contents.base.fromFile ? contents.base.length : textSize;
        } else if (payload.ok() && kind == kEdit && contents.valid) {
            const std::uint64_t n = contents.length;
            if (edit.at > n || edit.removed > n - edit.at) {
                contents.editsFit = false;
            } else if (contents.editsFit) {
                contents.length = n - edit.removed + inserted;
            }
        } else if (payload.ok() && kind == kOpenName && contents.valid) {
            contents.base.open = std::move(open);
        }
        contents.end = stream.position();
    }
    return contents;
}

bool readJournalText(const JournalBytes& bytes, const JournalContents& contents,
                     std::string& text) {
    text.clear();
    if (contents.base.fromFile) {
        return true;
    }
    text.resize(contents.textSize);
    std::uint64_t done = 0;
    while (done < contents.textSize) {
        const std::size_t n = bytes(contents.textAt + done, text.data() + done,
                                    std::min<std::uint64_t>(contents.textSize - done, 1 << 20));
        if (n == 0) {
            text.clear();
            return false;
        }
        done += n;
    }
    return true;
}

bool replayJournal(const JournalBytes& bytes, const JournalContents& contents,
                   const std::function<void(const JournalEdit&)>& apply,
                   const JournalProgress& progress) {
    if (!contents.valid || !contents.editsFit) {
        return false;
    }
    JournalStream stream(bytes, contents.editsAt, progress);
    JournalEdit edit;
    while (stream.position() < contents.end) {
        TextHash sum;
        std::uint64_t size = 0;
        char kind = 0;
        if (!recordHead(stream, sum, size, kind)) {
            return false;
        }
        if (kind == kEdit && size >= 16) {
            std::uint64_t left = size - 16;
            if (!stream.number(edit.at, 8, &sum) || !stream.number(edit.removed, 8, &sum)) {
                return false;
            }
            do {
                const std::size_t n = std::min<std::uint64_t>(left, kReplayPiece);
                edit.inserted.resize(n);
                if (!stream.take(edit.inserted.data(), n, &sum)) {
                    return false;
                }
                apply(edit);
                edit.at += n;
                edit.removed = 0;
                left -= n;
            } while (left != 0);
        } else if (!stream.take(nullptr, size, &sum)) {
            return false;
        }
        if (!recordSum(stream, sum)) {
            return false;
        }
    }
    return true;
}

// ---- The folder ----

namespace {

std::string stateHome() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return state;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return {};
    }
    const std::string local = std::string(home) + "/.local";
    if (!openPrivateFolder(local, false)) {
        return {};
    }
    return local + "/state";
}

constexpr std::string_view kJournal = ".journal";
constexpr std::string_view kRecovering = ".journal.recovering";
constexpr std::string_view kSetAside = ".journal.set-aside";

// The names of FOLDER's entries that end in `suffix`, hidden ones (a journal being written)
// left out.
std::vector<std::string> namesEndingIn(const std::string& folder, std::string_view suffix) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.ends_with(suffix) && !name.starts_with(".")) {
            names.emplace_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

// PATH opened and locked when it is a journal this program could have written and no
// running process holds; the file's status into `st`.
FileDescriptor openUnheld(const std::string& path, struct stat& st) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // Only a journal this program could have written: another user who could once write
    // the folder may have linked or moved in a file of his own, or a second name of one of
    // the user's files, naming a file of the user's for "Сохранить" to overwrite.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 07777) != 0600 || st.st_nlink != 1) {
        return {};
    }
    // A live process holds its journal locked; the lock goes with the process.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return {};
    }
    // Taken over from the name's previous holder just now: the file must still be the one
    // under the name.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_ino != st.st_ino ||
        named.st_dev != st.st_dev) {
        return {};
    }
    return fd;
}

// PATH, ending in `from`, renamed to end in `to` instead; "" when that failed.
std::string renamedEnding(const std::string& path, std::string_view from, std::string_view to) {
    if (!path.ends_with(from)) {
        return {};
    }
    const std::string renamed = path.substr(0, path.size() - from.size()) + std::string(to);
    return ::rename(path.c_str(), renamed.c_str()) == 0 ? renamed : std::string();
}

}  // namespace

std::string journalFolder() {
    const std::string home = stateHome();
    if (home.empty() || !openPrivateFolder(home, false)) {
        return {};
    }
    const std::string folder = home + "/felm";
    return openPrivateFolder(folder, true) ? folder : std::string();
}

std::optional<OrphanJournal> findOrphanJournal(const std::string& folder,
                                               const JournalProgress& progress) {
    struct Candidate {
        std::string path;
        FileDescriptor fd;
        std::int64_t time;
    };
    std::vector<Candidate> candidates;
    for (const std::string& name : namesEndingIn(folder, kJournal)) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (FileDescriptor fd = openUnheld(path, st)) {
            candidates.push_back(
                {path, std::move(fd),
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
        }
    }
    // Newest first; each is read through, without being held, only until one has a base.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.time > b.time; });
    for (Candidate& c : candidates) {
        JournalContents contents = readJournal(journalBytesOf(c.fd.get()), progress);
        if (contents.valid) {
            return OrphanJournal{std::move(c.path), std::move(c.fd), std::move(contents)};
        }
    }
    return std::nullopt;
}

std::string setAside(const std::string& path) {
    const std::string renamed = renamedEnding(path, kRecovering, kSetAside);
    return !renamed.empty() ? renamed : renamedEnding(path, kJournal, kSetAside);
}

std::string markRecovering(const std::string& path) {
    return renamedEnding(path, kJournal, kRecovering);
}

std::vector<std::string> setAsideAbandonedRecoveries(const std::string& folder) {
    std::vector<std::string> setAsideNow;
    for (const std::string& name : namesEndingIn(folder, kRecovering)) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (const FileDescriptor fd = openUnheld(path, st)) {
            if (std::string renamed = setAside(path); !renamed.empty()) {
                setAsideNow.push_back(std::move(renamed));
            }
        }
    }
    return setAsideNow;
}

// ---- The writer ----

Journal::Journal(std::string folder) : folder_(std::move(folder)) {
    folderFd_ = openPrivateFolder(folder_, true);
    thread_ = std::thread([this] { run(); });
}

Journal::~Journal() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Journal::enqueue(Item item) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(item));
        ++queued_;
    }
    wake_.notify_all();
}

void Journal::reset(JournalBase base) {
    baseKnown_ = true;
    journalBytes_ = 0;
    enqueue({Item::Reset, false, std::move(base), {}, {}, {}});
}

void Journal::forgetBase() {
    baseKnown_ = false;
    journalBytes_ = 0;
    enqueue({Item::Discard, false, {}, {}, {}, {}});
}

void Journal::edit(const Document& document, const DocumentChange& change,
                   const std::function<OpenNameState()>& open, std::string_view codePage) {
    if (unprotected_.load()) {
        // The journal on the disk misses an edit: nothing after it may go there.
        if (std::chrono::steady_clock::now() - lastAttempt_ >= kRetryInterval) {
            protectAgain(document, open(), codePage);
        }
        return;
    }
    const std::uint64_t length = document.length();
    const std::uint64_t threshold = std::max<std::uint64_t>(length, kCompactionFloor);
    if (!baseKnown_ || journalBytes_ + change.inserted > threshold) {
        // The whole text in place of its history: as large as the text, and no larger.
        writeWhole(document, open(), codePage);
        return;
    }
    if (change.inserted >= kLargeEdit) {
        // A paste of a large text: its bytes are read from the document, not copied.
        journalBytes_ += change.inserted + kEditRecordOverhead;
        Item item{Item::Edit, false, {}, {change.at, change.removed, {}}, {}, {}};
        item.document = &document;
        item.insertedSize = change.inserted;
        writeNow(std::move(item));
        return;
    }
    JournalEdit record{change.at, change.removed,
                       document.text(change.at, change.at + change.inserted)};
    journalBytes_ += record.inserted.size() + kEditRecordOverhead;
    {
        std::lock_guard lock(mutex_);
        // Typing goes on where it was: one record grows instead of a record for every key.
        // (An edit read from the document never waits in the queue: writeNow returns once
        // the writer has taken it.)
        if (!queue_.empty() && queue_.back().kind == Item::Edit) {
            assert(queue_.back().document == nullptr);
            JournalEdit& last = queue_.back().edit;
            const std::uint64_t lastEnd = last.at + last.inserted.size();
            if (record.removed == 0 && record.at == lastEnd) {
                last.inserted += record.inserted;
                return;
            }
            if (record.inserted.empty() && record.at + record.removed == lastEnd &&
                record.removed <= last.inserted.size() && record.at >= last.at) {
                last.inserted.resize(last.inserted.size() - record.removed);
                return;
            }
        }
    }
    // The writer may take the queue meanwhile: the edit is then a record of its own.
    enqueue({Item::Edit, false, {}, std::move(record), {}, {}});
}

void Journal::protectAgain(const Document& document, const OpenNameState& open,
                           std::string_view codePage) {
    if (!unprotected_.load()) {
        return;
    }
    lastAttempt_ = std::chrono::steady_clock::now();
    // A disk still full is not written a whole text at every try only to refuse it (the
    // base's own fields take far less than a page).
    struct statvfs room {};
    if (folderFd_ && ::fstatvfs(folderFd_.get(), &room) == 0 &&
        std::uint64_t{room.f_bavail} * room.f_frsize < document.length() + 4096) {
        return;
    }
    writeWhole(document, open, codePage);
}

void Journal::onProtectionChanged(std::function<void(bool)> changed) {
    std::lock_guard lock(mutex_);
    protectionChanged_ = std::move(changed);
}

void Journal::setProtecting(bool protecting) {
    if (unprotected_.exchange(!protecting) == !protecting) {
        return;
    }
    std::function<void(bool)> changed;
    {
        std::lock_guard lock(mutex_);
        changed = protectionChanged_;
    }
    if (changed) {
        changed(protecting);
    }
}

void Journal::writeWhole(const Document& document, const OpenNameState& open,
                         std::string_view codePage) {
    JournalBase whole;
    whole.open = open;
    whole.length = document.length();
    whole.codePage = std::string(codePage);
    baseKnown_ = true;
    journalBytes_ = whole.length;
    Item item{Item::Reset, true, std::move(whole), {}, {}, {}};
    item.document = &document;
    writeNow(std::move(item));
}

// The writer reads the document while this thread waits, so the document is never read by
// two threads at once, and no copy of its text is made. The wait ends once the bytes are
// written, before they are synced to the disk.
void Journal::writeNow(Item item) {
    std::unique_lock lock(mutex_);
    readingDocument_ = true;
    queue_.push_back(std::move(item));
    ++queued_;
    flushing_ = true;  // no gathering of more: this thread waits
    wake_.notify_all();
    done_.wait(lock, [&] { return !readingDocument_; });
    flushing_ = false;
}

void Journal::documentRead() {
    {
        std::lock_guard lock(mutex_);
        readingDocument_ = false;
    }
    done_.notify_all();
}

void Journal::openNameChanged(const OpenNameState& open) {
    enqueue({Item::OpenName, false, {}, {}, open, {}});
}

void Journal::discard() {
    baseKnown_ = false;
    journalBytes_ = 0;
    enqueue({Item::Discard, false, {}, {}, {}, {}});
    flush();
}

void Journal::flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = queued_;
    flushing_ = true;
    wake_.notify_all();
    done_.wait(lock, [&] { return written_ >= target; });
    flushing_ = false;
}

void Journal::adopt(OrphanJournal orphan) {
    enqueue({Item::Adopt, false, {}, {}, {}, std::move(orphan)});
}

std::string Journal::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void Journal::run() {
    using namespace std::chrono_literals;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || flushing_ || !queue_.empty(); });
        if (!stopping_ && !flushing_) {
            // Typing comes a key at a time: what comes within this time goes in one write.
            wake_.wait_for(lock, 200ms, [&] { return stopping_ || flushing_; });
        }
        std::vector<Item> items;
        items.swap(queue_);
        const std::uint64_t taken = queued_;
        lock.unlock();
        process(items);
        lock.lock();
        written_ = taken;
        done_.notify_all();
        if (stopping_ && queue_.empty()) {
            break;
        }
    }
    // An adopted journal that was never replaced by this one's stays for the next start.
    adopted_.reset();
}

bool Journal::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write_.load()(file_.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes the base to a new file under a hidden name, locked and synced, then puts it in
// place of the journal so far in one rename: a start-up meanwhile sees either journal
// whole, never a half-written one, and never one that is not locked.
bool Journal::startFile(const Document* document) {
    if (!folderFd_ || (document == nullptr && !baseHeld_)) {
        return false;
    }
    const std::string name = std::to_string(::getpid()) + "-" + std::to_string(nextName_++) + "-" +
                             std::to_string(std::random_device{}()) + ".journal";
    const std::string hidden = "." + name;
    FileDescriptor fd(::openat(folderFd_.get(), hidden.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        return false;
    }
    FileDescriptor old = std::move(file_);
    file_ = std::move(fd);
    const std::uint64_t textSize = document != nullptr ? document->length() : base_.text.size();
    const bool ok =
        ::fchmod(file_.get(), 0600) == 0 && ::flock(file_.get(), LOCK_EX) == 0 &&
        writeAll(journalMagic()) &&
        writeRecord(kBase, baseHead(base_, textSize), base_.text, document, 0, textSize) &&
        ::fdatasync(file_.get()) == 0;
    std::string path;
    {
        std::lock_guard lock(mutex_);
        path = path_;
    }
    const std::string target = path.empty() ? name : path.substr(folder_.size() + 1);
    if (!ok || ::renameat(folderFd_.get(), hidden.c_str(), folderFd_.get(), target.c_str()) != 0) {
        ::unlinkat(folderFd_.get(), hidden.c_str(), 0);
        file_ = std::move(old);
        return false;
    }
    ::fsync(folderFd_.get());
    wholeEnd_ = syncedEnd_ = static_cast<std::uint64_t>(::lseek(file_.get(), 0, SEEK_CUR));
    std::lock_guard lock(mutex_);
    path_ = folder_ + "/" + target;
    return true;
}

bool Journal::append(const std::function<bool()>& write) {
    if (write()) {
        wholeEnd_ = static_cast<std::uint64_t>(::lseek(file_.get(), 0, SEEK_CUR));
        return true;
    }
    stopProtecting(wholeEnd_);
    return false;
}

// A record cut short by a full disk would end the journal for a start that reads it, and
// every record written after it, once there was room again, would be lost. Cutting a file
// shorter needs no room.
void Journal::stopProtecting(std::uint64_t end) {
    if (file_) {
        if (::ftruncate(file_.get(), static_cast<off_t>(end)) == 0) {
            ::fdatasync(file_.get());
        }
        ::lseek(file_.get(), static_cast<off_t>(end), SEEK_SET);
        wholeEnd_ = syncedEnd_ = std::min(syncedEnd_, end);
    }
    setProtecting(false);
}

bool Journal::writeRecord(char kind, std::string_view head, std::string_view rest,
                          const Document* document, std::uint64_t from, std::uint64_t to) {
    std::string frame;
    putNumber(frame, head.size() + (document != nullptr ? to - from : rest.size()), 4);
    frame.push_back(kind);
    frame += head;
    TextHash sum;
    sum.add(frame);
    bool ok = writeAll(frame);
    const auto piece = [&](std::string_view bytes) {
        sum.add(bytes);
        ok = ok && writeAll(bytes);
        return ok;
    };
    if (document != nullptr) {
        document->forEachPiece(from, to, piece);
        documentRead();
    } else {
        piece(rest);
    }
    std::string end;
    putNumber(end, sum.value());
    return ok && writeAll(end);
}

bool Journal::writeEdit(const Item& item) {
    if (item.document == nullptr) {
        return writeAll(encodeEdit(item.edit));
    }
    std::string head;
    putNumber(head, item.edit.at);
    putNumber(head, item.edit.removed);
    return writeRecord(kEdit, head, {}, item.document, item.edit.at,
                       item.edit.at + item.insertedSize);
}

void Journal::removeFile() {
    std::string path;
    {
        std::lock_guard lock(mutex_);
        path.swap(path_);
    }
    if (!path.empty()) {
        ::unlink(path.c_str());
    }
    file_.reset();
}

void Journal::removeAdopted() {
    if (adopted_) {
        ::unlink(adopted_->path.c_str());
        adopted_.reset();
    }
}

void Journal::process(std::vector<Item>& items) {
    bool wrote = false;
    bool failed = false;
    for (Item& item : items) {
        switch (item.kind) {
            case Item::Reset:
                base_ = std::move(item.base);
                // A base whose text was read from a document cannot be written again later.
                baseHeld_ = item.document == nullptr;
                if (item.writeNow) {
                    // A compaction that found no room leaves the journal it would have
                    // replaced, which still holds every edit: edits go on there.
                    const bool hadWhole = file_ && !unprotected_.load();
                    if (startFile(item.document)) {
                        setProtecting(true);
                    } else {
                        failed = true;
                        if (!hadWhole) {
                            stopProtecting(wholeEnd_);
                        }
                    }
                } else {
                    // Loaded or saved: a recovered text is no longer anyone's to keep.
                    removeFile();
                    removeAdopted();
                    setProtecting(true);
                }
                break;
            case Item::Edit:
                if (unprotected_.load()) {
                    failed = true;
                    break;
                }
                if (!file_ && !startFile(nullptr)) {
                    failed = true;
                    setProtecting(false);
                    break;
                }
                failed = !append([&] { return writeEdit(item); }) || failed;
                wrote = true;
                break;
            case Item::OpenName:
                base_.open = item.open;
                if (file_ && !unprotected_.load()) {
                    failed = !append([&] { return writeAll(encodeOpenName(item.open)); }) || failed;
                    wrote = true;
                }
                break;
            case Item::Discard:
                removeFile();
                removeAdopted();
                base_ = {};
                setProtecting(true);
                break;
            case Item::Adopt:
                adopted_ = std::move(item.orphan);
                break;
        }
        if (item.document != nullptr) {
            documentRead();  // also when nothing could be written
        }
    }
    if (wrote && file_ && !unprotected_.load()) {
        if (::fdatasync(file_.get()) == 0) {
            syncedEnd_ = wholeEnd_;
        } else {
            // What reached the disk is not known: only what was synced before is kept.
            failed = true;
            stopProtecting(syncedEnd_);
        }
    }
    // Everything queued before the adoption is on the disk in this journal: the recovered
    // text is safe here, and the old journal goes.
    if (adopted_ && file_ && !failed && !unprotected_.load()) {
        removeAdopted();
    }
}

}  // namespace textcore
