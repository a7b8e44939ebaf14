// A save keeps what the file is, not only its bytes: its owner and group when another user
// saves it, its hard links, its ACLs and extended attributes; and it saves in a folder the
// user may not write. Both ways of saving, by rename and in place, are covered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "child_process.h"
#include "editortext.h"
#include "error_of.h"
#include "scratch_dir.h"
#include "textfile.h"

using textcore::MemoryText;
using textcore::saveToFile;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::size_t namesIn(const std::string& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

// What a command prints, and whether it succeeded.
std::pair<std::string, bool> run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return {"", false};
    }
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) {
        out += buffer.data();
    }
    return {out, ::pclose(pipe) == 0};
}

// Saves as nobody where a rename cannot keep the file what it is: another user's file, or a
// folder nobody may write. The save then goes in place: the same file, with its owner, group
// and mode, holds the new bytes, and the copy of the old ones is gone, from beside the file
// and from the cache folder.
TEST(Identity, AnotherUsersFileAndAReadOnlyFolderAreSavedInPlace) {
    ScratchDir dir;
    ::chmod(dir.root().c_str(), 0755);
    const std::string cache = dir.path("cache");
    fs::create_directory(cache);
    ::chmod(cache.c_str(), 0777);
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t owner;
        mode_t fileMode;
    } cases[] = {
        {"root's group-writable file in a folder nobody may write", 0777, 0, 0664},
        {"root's group-writable file in a read-only folder", 0755, 0, 0664},
        {"nobody's own file in a read-only folder", 0755, kNobody, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir.path("folder");
        fs::remove_all(folder);
        fs::create_directory(folder);
        const std::string file = folder + "/f.txt";
        writeFile(file, "the old text, longer than the new one\r\n");
        ASSERT_EQ(::chown(file.c_str(), c.owner, kNogroup), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const struct stat before = statOf(file);

        const std::string answer = inChild([&] {
            if (!becomeNobody()) {
                return std::string("cannot drop privileges");
            }
            ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            MemoryText text;
            text.replaceText("new\r\n");
            return errorOf([&] { saveToFile(text, file); });
        });
        if (answer == "cannot drop privileges") {
            GTEST_SKIP() << "this machine does not let root become an unprivileged user";
        }
        EXPECT_EQ(answer, "");
        EXPECT_EQ(readFile(file), "new\r\n");
        const struct stat after = statOf(file);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the same file";
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, kNogroup);
        EXPECT_EQ(after.st_mode & 07777, c.fileMode);
        EXPECT_EQ(namesIn(folder), 1u) << "no copy left beside it";
        EXPECT_TRUE(!fs::exists(cache + "/felm") || fs::is_empty(cache + "/felm"))
            << "no copy left in the cache";
    }
}

TEST(Identity, HardLinksKeepSharingTheText) {
    ScratchDir dir;
    dir.write("f.txt", "old");
    fs::create_directory(dir.path("other"));
    fs::create_hard_link(dir.path("f.txt"), dir.path("other/g.txt"));
    MemoryText text;
    text.replaceText("new text");
    saveToFile(text, dir.path("f.txt"));
    EXPECT_EQ(dir.read("f.txt"), "new text");
    EXPECT_EQ(dir.read("other/g.txt"), "new text");
    EXPECT_EQ(statOf(dir.path("f.txt")).st_nlink, 2u);
    EXPECT_EQ(dir.entries(), 2u);
    EXPECT_EQ(namesIn(dir.path("other")), 1u);
}

std::string capabilityOf(const std::string& path) {
    std::array<char, 64> value{};
    const ssize_t n = ::getxattr(path.c_str(), "security.capability", value.data(), value.size());
    return n > 0 ? std::string(value.data(), static_cast<std::size_t>(n)) : std::string();
}

// ACLs, a user extended attribute and file capabilities (as `setcap cap_net_raw+ep` sets
// them) survive either way of saving: by rename (one link: the file is a new one, given them)
// and in place (a second link: the file stays). The kernel takes capabilities away when the
// file is written, as it does set-id bits; root's save puts them back.
TEST(Identity, AclsAttributesAndCapabilitiesSurvive) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "in place" : "by rename");
        ScratchDir dir;
        const std::string file = dir.path("f.txt");
        dir.write("f.txt", "old");
        if (linked) {
            fs::create_hard_link(file, dir.path("link.txt"));
        }
        const auto [setOut, aclsWork] = run("setfacl -m u:nobody:rw,g:nogroup:r '" + file + "'");
        if (!aclsWork) {
            GTEST_SKIP() << "no ACLs here: " << setOut;
        }
        if (::setxattr(file.c_str(), "user.felm-test", "kept", 4, 0) != 0) {
            GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
        }
        vfs_cap_data capability{};
        capability.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
        capability.data[0].permitted = 1u << CAP_NET_RAW;
        const bool capabilities = ::setxattr(file.c_str(), "security.capability", &capability,
                                             XATTR_CAPS_SZ_2, 0) == 0;
        const std::string capabilityBefore = capabilityOf(file);
        EXPECT_EQ(capabilityBefore.empty(), !capabilities);
        const std::string acl = run("getfacl -cnp '" + file + "'").first;
        ASSERT_NE(acl.find("user:65534:rw-"), std::string::npos) << acl;
        const ino_t inode = statOf(file).st_ino;

        MemoryText text;
        text.replaceText("new");
        saveToFile(text, file);
        EXPECT_EQ(dir.read("f.txt"), "new");
        EXPECT_EQ(statOf(file).st_ino == inode, linked) << "the way of saving under test";
        EXPECT_EQ(run("getfacl -cnp '" + file + "'").first, acl);
        std::array<char, 16> value{};
        EXPECT_EQ(::getxattr(file.c_str(), "user.felm-test", value.data(), value.size()), 4);
        EXPECT_EQ(std::string(value.data()), "kept");
        EXPECT_EQ(capabilityOf(file), capabilityBefore) << "capabilities can be set here: "
                                                        << capabilities;
        EXPECT_EQ(dir.entries(), linked ? 2u : 1u);
    }
}

// A new file gets what any new file in its folder gets, although the save made it private
// until its bytes were in: 0666 under the umask, or the folder's default ACL (the same ACL
// as a file another program creates there).
TEST(Identity, ANewFileGetsWhatAnyNewFileInItsFolderGets) {
    ScratchDir dir;
    const std::string plain = dir.path("plain.txt");
    const std::string withAcl = dir.path("acl");
    fs::create_directory(withAcl);
    const auto [setOut, aclsWork] = run("setfacl -d -m u:nobody:rw '" + withAcl + "'");
    const std::string answer = inChild([&] {
        MemoryText text;
        text.replaceText("new");
        ::umask(027);
        std::string answer = errorOf([&] { saveToFile(text, plain); });
        if (aclsWork) {
            ::umask(077);  // a default ACL stands in for the umask
            answer += errorOf([&] { saveToFile(text, withAcl + "/saved.txt"); });
            ::close(::open((withAcl + "/created.txt").c_str(), O_CREAT | O_WRONLY, 0666));
        }
        return answer;
    });
    EXPECT_EQ(answer, "");
    EXPECT_EQ(statOf(plain).st_mode & 07777, 0640u);
    if (!aclsWork) {
        GTEST_SKIP() << "no default ACLs here: " << setOut;
    }
    const std::string created = run("getfacl -cn '" + withAcl + "/created.txt'").first;
    EXPECT_NE(created.find("user:65534:rw-"), std::string::npos) << created;
    EXPECT_EQ(run("getfacl -cn '" + withAcl + "/saved.txt'").first, created);
    EXPECT_EQ(statOf(withAcl + "/saved.txt").st_mode, statOf(withAcl + "/created.txt").st_mode);
}

}  // namespace
