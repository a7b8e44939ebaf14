#include "journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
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

// Reads a payload; every read fails softly past its end.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return bytes_.empty(); }
    std::uint64_t number(int size = 8) {
        if (bytes_.size() < static_cast<std::size_t>(size)) {
            ok_ = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            value |= std::uint64_t{static_cast<unsigned char>(bytes_[i])} << (8 * i);
        }
        bytes_.remove_prefix(static_cast<std::size_t>(size));
        return value;
    }
    std::string_view take(std::uint64_t n) {
        if (bytes_.size() < n) {
            ok_ = false;
            return {};
        }
        const std::string_view part = bytes_.substr(0, n);
        bytes_.remove_prefix(n);
        return part;
    }
    std::string string() { return std::string(take(number())); }
    bool flag() { return number(1) != 0; }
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
    std::string_view rest() { return take(bytes_.size()); }

  private:
    std::string_view bytes_;
    bool ok_ = true;
};

}  // namespace

std::string journalMagic() {
    return std::string(kMagic);
}

std::string encodeBase(const JournalBase& base) {
    std::string payload;
    putOpenName(payload, base.open);
    payload.push_back(base.fromFile ? 1 : 0);
    putString(payload, base.fileName);
    putIdentity(payload, base.identity);
    putNumber(payload, base.length);
    putNumber(payload, base.hash);
    putString(payload, base.codePage);
    putString(payload, base.text);
    return record(kBase, payload);
}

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

JournalContents readJournal(std::string_view bytes) {
    JournalContents contents;
    if (!bytes.starts_with(kMagic)) {
        return contents;
    }
    Reader file(bytes.substr(kMagic.size()));
    while (!file.atEnd()) {
        const std::uint64_t size = file.number(4);
        const std::string_view kindAndPayload = file.take(size + 1);
        const std::uint64_t sum = file.number();
        if (!file.ok()) {
            contents.damaged = true;
            break;
        }
        std::string framed;
        putNumber(framed, size, 4);
        framed.append(kindAndPayload);
        if (checksum(framed) != sum) {
            contents.damaged = true;
            break;
        }
        Reader payload(kindAndPayload.substr(1));
        switch (kindAndPayload[0]) {
            case kBase: {
                JournalBase base;
                base.open = payload.openName();
                base.fromFile = payload.flag();
                base.fileName = payload.string();
                base.identity = payload.identity();
                base.length = payload.number();
                base.hash = payload.number();
                base.codePage = payload.string();
                base.text = payload.string();
                if (payload.ok()) {
                    contents.base = std::move(base);
                    contents.edits.clear();
                    contents.valid = true;
                }
                break;
            }
            case kEdit: {
                JournalEdit edit;
                edit.at = payload.number();
                edit.removed = payload.number();
                edit.inserted = std::string(payload.rest());
                if (payload.ok() && contents.valid) {
                    contents.edits.push_back(std::move(edit));
                }
                break;
            }
            case kOpenName: {
                OpenNameState open = payload.openName();
                if (payload.ok() && contents.valid) {
                    contents.base.open = std::move(open);
                }
                break;
            }
            default:
                break;  // a kind this version does not know: passed over
        }
    }
    return contents;
}

bool replayEdits(const std::vector<JournalEdit>& edits, std::uint64_t length,
                 const std::function<void(const JournalEdit&)>& apply) {
    std::uint64_t n = length;
    for (const JournalEdit& edit : edits) {
        if (edit.at > n || edit.removed > n - edit.at) {
            return false;
        }
        n = n - edit.removed + edit.inserted.size();
    }
    for (const JournalEdit& edit : edits) {
        apply(edit);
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

bool isJournalName(std::string_view name) {
    return name.ends_with(".journal") && !name.starts_with(".");
}

std::string readAll(int fd) {
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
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

std::optional<OrphanJournal> findOrphanJournal(const std::string& folder) {
    std::optional<OrphanJournal> newest;
    std::int64_t newestTime = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return newest;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!isJournalName(entry->d_name)) {
            continue;
        }
        const std::string path = folder + "/" + entry->d_name;
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        // Only a journal this program could have written: another user who could once write
        // the folder may have linked or moved in a file of his own, or a second name of one
        // of the user's files, naming a file of the user's for "Сохранить" to overwrite.
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0600 || st.st_nlink != 1) {
            continue;
        }
        // A live process holds its journal locked; the lock goes with the process.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // Taken over from the name's previous holder just now: the file must still be the
        // one under the name.
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || named.st_ino != st.st_ino ||
            named.st_dev != st.st_dev) {
            continue;
        }
        JournalContents contents = readJournal(readAll(fd.get()));
        const std::int64_t time =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (contents.valid && (!newest || time > newestTime)) {
            newest = OrphanJournal{path, std::move(fd), std::move(contents)};
            newestTime = time;
        }
    }
    ::closedir(dir);
    return newest;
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
    const std::uint64_t length = document.length();
    const std::uint64_t threshold = std::max<std::uint64_t>(length, kCompactionFloor);
    if (!baseKnown_ || journalBytes_ + change.inserted > threshold) {
        // The whole text in place of its history: as large as the text, and no larger.
        JournalBase whole;
        whole.open = open();
        whole.text = document.text();
        whole.length = length;
        whole.codePage = std::string(codePage);
        baseKnown_ = true;
        journalBytes_ = length;
        enqueue({Item::Reset, true, std::move(whole), {}, {}, {}});
        return;
    }
    JournalEdit record{change.at, change.removed,
                       document.text(change.at, change.at + change.inserted)};
    journalBytes_ += record.inserted.size() + 29;
    {
        std::lock_guard lock(mutex_);
        // Typing goes on where it was: one record grows instead of a record for every key.
        if (!queue_.empty() && queue_.back().kind == Item::Edit) {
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
        const ssize_t n = ::write(file_.get(), bytes.data(), bytes.size());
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
bool Journal::startFile() {
    if (!folderFd_) {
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
    const bool ok = ::fchmod(file_.get(), 0600) == 0 && ::flock(file_.get(), LOCK_EX) == 0 &&
                    writeAll(journalMagic() + encodeBase(base_)) && ::fdatasync(file_.get()) == 0;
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
    std::lock_guard lock(mutex_);
    path_ = folder_ + "/" + target;
    return true;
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
                if (item.writeNow) {
                    failed = !startFile() || failed;
                    wrote = true;
                } else {
                    // Loaded or saved: a recovered text is no longer anyone's to keep.
                    removeFile();
                    removeAdopted();
                }
                break;
            case Item::Edit:
                if (!file_ && !startFile()) {
                    failed = true;
                    break;
                }
                failed = !writeAll(encodeEdit(item.edit)) || failed;
                wrote = true;
                break;
            case Item::OpenName:
                base_.open = item.open;
                if (file_) {
                    failed = !writeAll(encodeOpenName(item.open)) || failed;
                    wrote = true;
                }
                break;
            case Item::Discard:
                removeFile();
                removeAdopted();
                base_ = {};
                break;
            case Item::Adopt:
                adopted_ = std::move(item.orphan);
                break;
        }
    }
    if (wrote && file_) {
        failed = ::fdatasync(file_.get()) != 0 || failed;
    }
    // Everything queued before the adoption is on the disk in this journal: the recovered
    // text is safe here, and the old journal goes.
    if (adopted_ && file_ && !failed) {
        removeAdopted();
    }
}

}  // namespace textcore
