/*
 * Exercises the user store through its file on disk. A typical test changes one store, which
 * writes the file, and then loads a second store from the same folder, so that what is checked has
 * been written and read back. Changes report failure as a non-empty string, and loading reports it
 * as an empty optional with an error text. Other tests put a damaged or too widely readable file
 * in place and check that it is refused and stays byte for byte the same. The last test needs no
 * file and pins the names and the order of the roles.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "daemon/users/Users.h"
#include "tests/support/TempDir.h"

namespace {

// Binary mode keeps bytes such as "\r\n" as they are, so two results can be compared to prove that
// a file was left alone. A file that can't be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A store in a folder of its own, with the file's path at hand.
class UserStoreTest : public ::testing::Test {
protected:
    std::string Folder() const { return dir_.Path("state"); }
    std::string File() const { return Folder() + "/users"; }
    // A refused load is recorded as a failure that doesn't stop the test, and an empty store is
    // returned so that the caller never dereferences an empty optional.
    UserStore Load() const {
        std::string error;
        std::optional<UserStore> store = UserStore::Load(Folder(), error);
        EXPECT_TRUE(store) << error;
        return store ? std::move(*store) : UserStore();
    }
    // The counterpart of Load(): here a store that loads is the failure, and the error text is
    // handed back for closer checks.
    std::string LoadError() const {
        std::string error;
        EXPECT_FALSE(UserStore::Load(Folder(), error));
        return error;
    }
    // The default mode is one the store accepts, so a test that writes damaged text sees it
    // refused for its content and not for its mode.
    void WriteFile(const std::string& text, mode_t mode = 0600) const {
        std::filesystem::create_directories(Folder());
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the text is on disk before the mode is changed.
        std::ofstream(File(), std::ios::binary) << text;
        ::chmod(File().c_str(), mode);
    }

    // GoogleTest builds a new fixture for each test, so each one starts with a folder of its own.
    TempDir dir_;
};

TEST_F(UserStoreTest, UsersOfEveryRoleAndATokenSurviveAReload) {
    UserStore store = Load();
    EXPECT_TRUE(store.Empty());
    // Between them the names use small and capital letters, a digit, a dot, an underscore and a
    // hyphen. The order matters too, as List() is compared with this vector by index below.
    const std::vector<std::pair<std::string, Role>> users = {{"vera", Role::Viewer},
                                                             {"o.p_1-x", Role::Operator},
                                                             {"ina", Role::Installer},
                                                             {"ADA", Role::Admin}};
    for (const auto& [name, role] : users) {
        ASSERT_EQ(store.AddUser(Folder(), name, role, "pw of " + name), "");
    }
    std::string token;
    ASSERT_EQ(store.AddToken(Folder(), "panel", Role::Operator, token), "");

    struct stat st {};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    // The mask drops the file type bits, which stat() returns in the same field.
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    const std::string text = ReadAll(File());
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" check.
    EXPECT_EQ(text.rfind("lumarix-users 1\n", 0), 0U) << text;
    // Each password starts with "pw of", so this one search covers all four users.
    EXPECT_EQ(text.find("pw of"), std::string::npos);
    EXPECT_EQ(text.find(token), std::string::npos);
    // Only the file itself is left: no temporary file of a write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 1);

    const UserStore again = Load();
    EXPECT_FALSE(again.Empty());
    const std::vector<Identity> list = again.List();
    // Four users and one token. The users come back in the order they were added, and the token,
    // added last, is at index 4.
    ASSERT_EQ(list.size(), 5U);
    for (std::size_t i = 0; i < users.size(); ++i) {
        EXPECT_EQ(list[i].name, users[i].first);
        EXPECT_EQ(list[i].role, users[i].second);
        EXPECT_FALSE(list[i].token);
        const std::optional<Identity> checked =
            again.CheckPassword(users[i].first, "pw of " + users[i].first);
        ASSERT_TRUE(checked) << users[i].first;
        EXPECT_EQ(checked->role, users[i].second);
    }
    EXPECT_TRUE(list[4].token);
    // A salt of its own per entry: equal passwords hash differently.
    ASSERT_EQ(store.AddUser(Folder(), "twin", Role::Viewer, "pw of vera"), "");
    // The version line has to be taken off first. It has two words and would shift the reading of
    // the entries, which goes by four words at a time.
    std::istringstream lines(ReadAll(File()));
    std::string version;
    std::getline(lines, version);
    std::map<std::string, std::string> hashes;
    for (std::string kind, name, role, hash; lines >> kind >> name >> role >> hash;) {
        hashes[name] = hash;
    }
    EXPECT_NE(hashes["vera"], hashes["twin"]);
}

// The checks run on a store loaded after the removal, so they show what the file says and not what
// the changed store remembers.
TEST_F(UserStoreTest, OnlyTheRightPasswordOfAnExistingUserIsTaken) {
    UserStore store = Load();
    ASSERT_EQ(store.AddUser(Folder(), "alice", Role::Admin, "correct horse"), "");
    ASSERT_EQ(store.AddUser(Folder(), "bob", Role::Viewer, "bob's"), "");
    std::string token;
    ASSERT_EQ(store.AddToken(Folder(), "panel", Role::Admin, token), "");
    ASSERT_EQ(store.RemoveUser(Folder(), "bob"), "");
    const UserStore loaded = Load();
    struct Case {
        std::string user;
        std::string password;
    };
    // Near misses of the one valid pair: a changed last letter, a trailing space, nothing at all,
    // and a name in another case. The last entry shows that a token is not accepted as the
    // password of its own name.
    for (const Case& c : std::vector<Case>{{"alice", "correct horsE"},
                                           {"alice", "correct horse "},
                                           {"alice", ""},
                                           {"Alice", "correct horse"},
                                           {"nobody", "correct horse"},
                                           {"bob", "bob's"},  // removed
                                           {"panel", token}}) {
        EXPECT_FALSE(loaded.CheckPassword(c.user, c.password)) << c.user << " / " << c.password;
    }
    EXPECT_TRUE(loaded.CheckPassword("alice", "correct horse"));
    EXPECT_FALSE(loaded.Find("bob"));
}

TEST_F(UserStoreTest, TokensAreFoundByTheirHashAlone) {
    UserStore store = Load();
    std::string panel;
    std::string script;
    ASSERT_EQ(store.AddToken(Folder(), "panel", Role::Operator, panel), "");
    ASSERT_EQ(store.AddToken(Folder(), "script", Role::Viewer, script), "");
    ASSERT_EQ(store.AddUser(Folder(), "alice", Role::Admin, "pw"), "");
    // 32 bytes are 256 bits, and base64 carries 6 bits per character: 256 / 6 is 42.7, so 43
    // characters without padding.
    EXPECT_GE(panel.size(), 43U);  // 32 random bytes in base64
    EXPECT_NE(panel, script);

    const UserStore loaded = Load();
    const std::optional<Identity> found = loaded.CheckToken(panel);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "panel");
    EXPECT_EQ(found->role, Role::Operator);
    EXPECT_TRUE(found->token);
    EXPECT_EQ(loaded.CheckToken(script)->name, "script");
    std::string changed = panel;
    // Picks a last character that is sure to differ while the length stays the same: an 'A'
    // becomes 'B', and anything else becomes 'A'.
    changed.back() = changed.back() == 'A' ? 'B' : 'A';
    // Besides the changed token these are one character too few, one too many, the empty string,
    // and the password of a user in the same file.
    for (const std::string& wrong : {changed, panel.substr(0, panel.size() - 1), panel + "x",
                                     std::string(), std::string("pw")}) {
        EXPECT_FALSE(loaded.CheckToken(wrong)) << wrong;
    }
    ASSERT_EQ(store.RemoveToken(Folder(), "panel"), "");
    // A fresh load shows that the removal reached the file, and the next line that it took only
    // the one entry.
    EXPECT_FALSE(Load().CheckToken(panel));
    EXPECT_TRUE(Load().CheckToken(script));
}

TEST_F(UserStoreTest, ChangesThatCannotBeMadeSayWhyAndLeaveTheFile) {
    UserStore store = Load();
    std::string token;
    ASSERT_EQ(store.AddUser(Folder(), "alice", Role::Admin, "pw"), "");
    ASSERT_EQ(store.AddToken(Folder(), "panel", Role::Viewer, token), "");
    const std::string before = ReadAll(File());
    struct Case {
        std::string what;
        std::string error;
    };
    // The calls run here, in the order written, while the list is built. The loop below only looks
    // at the errors they returned.
    const std::vector<Case> cases = {
        {"empty name", store.AddUser(Folder(), "", Role::Viewer, "pw")},
        {"33 letters", store.AddUser(Folder(), std::string(33, 'a'), Role::Viewer, "pw")},
        {"space", store.AddUser(Folder(), "a b", Role::Viewer, "pw")},
        {"slash", store.AddToken(Folder(), "../x", Role::Viewer, token)},
        {"not ASCII", store.AddUser(Folder(), "j\xc3\xb6rg", Role::Viewer, "pw")},
        {"empty password", store.AddUser(Folder(), "carol", Role::Viewer, "")},
        {"user twice", store.AddUser(Folder(), "alice", Role::Viewer, "other")},
        {"token named as user", store.AddToken(Folder(), "alice", Role::Viewer, token)},
        {"user named as token", store.AddUser(Folder(), "panel", Role::Viewer, "pw")},
        {"remove unknown", store.RemoveUser(Folder(), "nobody")},
        {"remove token as user", store.RemoveUser(Folder(), "panel")},
        {"remove user as token", store.RemoveToken(Folder(), "alice")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.error.empty()) << c.what;
        // "other" is the password tried in the "user twice" case. An error must not repeat it.
        EXPECT_EQ(c.error.find("other"), std::string::npos) << c.what << ": " << c.error;
    }
    EXPECT_EQ(ReadAll(File()), before);
    // 32 letters are accepted and 33 were refused above, which pins the limit from both sides. It
    // also shows that the store still works after all the refusals.
    ASSERT_EQ(store.AddUser(Folder(), std::string(32, 'a'), Role::Viewer, "pw"), "");
}

TEST_F(UserStoreTest, AFileThatOthersMayReadIsRefused) {
    UserStore store = Load();
    ASSERT_EQ(store.AddUser(Folder(), "alice", Role::Admin, "pw"), "");
    const std::string before = ReadAll(File());
    // Each mode adds a right for the group or for others. 0620 and 0602 add only writing, so a
    // file that others may change is refused as well as one they may read.
    for (const mode_t mode : {0640, 0604, 0620, 0602, 0660}) {
        ::chmod(File().c_str(), mode);
        const std::string error = LoadError();
        EXPECT_NE(error.find(File()), std::string::npos) << error;
        EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
        // This store was loaded while the mode was still right, so the change itself has to look
        // at the file again.
        EXPECT_NE(store.AddUser(Folder(), "bob", Role::Viewer, "pw"), "");
    }
    EXPECT_EQ(ReadAll(File()), before);
    ::chmod(File().c_str(), 0400);  // read-only for its owner is fine
    EXPECT_TRUE(Load().CheckPassword("alice", "pw"));
}

TEST_F(UserStoreTest, ADamagedFileIsRefusedWithItsLineAndNeverRewritten) {
    // Well formed, as the last lines of this test show by loading it, so a case that uses it fails
    // only for the damage described.
    const std::string hash =
        "$argon2id$v=19$m=65536,t=2,p=1$zb6ojaBQrHIi8vH9st69JA$t2BVhkme9dEmCZh+OQZtYrXWVsTNe9nlee4a"
        "G3vA00s";
    // 64 digits in small letters is the accepted form. The cases below refuse capitals and 63
    // digits.
    const std::string tokenHash = "sha256:" + std::string(64, 'a');
    struct Case {
        std::string text;
        std::string line;  // the line the error names
    };
    // The damage goes from the version line to the fields of an entry and then to whole lines. A
    // hash of the wrong kind for its entry is refused, as are a "\r" before the line's end, an
    // empty line between entries, and a name shared by a user and a token.
    const std::vector<Case> cases = {
        {"", "line 1"},
        {"users\n", "line 1"},
        {"lumarix-users 2\nuser a admin " + hash + "\n", "line 1"},
        {"lumarix-users 1\r\nuser a admin " + hash + "\n", "line 1"},
        {"lumarix-users 1\nuser a admin\n", "line 2"},
        {"lumarix-users 1\nuser a admin " + hash + " extra\n", "line 2"},
        {"lumarix-users 1\nuser  a admin " + hash + "\n", "line 2"},
        {"lumarix-users 1\nguest a admin " + hash + "\n", "line 2"},
        {"lumarix-users 1\nuser a root " + hash + "\n", "line 2"},
        {"lumarix-users 1\nuser a/b admin " + hash + "\n", "line 2"},
        {"lumarix-users 1\nuser a admin " + tokenHash + "\n", "line 2"},
        {"lumarix-users 1\ntoken a admin " + hash + "\n", "line 2"},
        {"lumarix-users 1\ntoken a admin sha256:" + std::string(64, 'A') + "\n", "line 2"},
        {"lumarix-users 1\ntoken a admin sha256:" + std::string(63, 'a') + "\n", "line 2"},
        {"lumarix-users 1\nuser a admin " + hash + "\r\n", "line 2"},
        {"lumarix-users 1\nuser a admin " + hash + "\n\nuser b admin " + hash + "\n", "line 3"},
        {"lumarix-users 1\nuser a admin " + hash + "\ntoken a admin " + tokenHash + "\n", "line 3"},
    };
    for (const Case& c : cases) {
        WriteFile(c.text);
        const std::string error = LoadError();
        EXPECT_EQ(error.rfind(File() + ": " + c.line + ":", 0), 0U) << c.text << "\n" << error;
        EXPECT_NE(error.find("left as it is"), std::string::npos) << error;
        EXPECT_EQ(error.find("zb6oja"), std::string::npos) << error;  // never a hash
        // This store never loaded the file. AddUser() must still read it and refuse, or it would
        // replace the damaged file with one that holds only "new".
        UserStore store;
        EXPECT_NE(store.AddUser(Folder(), "new", Role::Admin, "pw"), "");
        EXPECT_EQ(ReadAll(File()), c.text);
    }
    WriteFile("lumarix-users 1\nuser a admin " + hash + "\ntoken t viewer " + tokenHash);
    EXPECT_EQ(Load().List().size(), 2U);  // the last line's end may be missing
}

// The second store was loaded before "alice" was written. If it wrote only what it holds in
// memory, her entry would be lost, so a change has to start from the file as it is now.
TEST_F(UserStoreTest, TwoWritersAtOnceKeepBothChanges) {
    UserStore first = Load();
    UserStore second = Load();  // both read the empty file
    ASSERT_EQ(first.AddUser(Folder(), "alice", Role::Admin, "a"), "");
    ASSERT_EQ(second.AddUser(Folder(), "bob", Role::Viewer, "b"), "");
    const UserStore loaded = Load();
    EXPECT_TRUE(loaded.CheckPassword("alice", "a"));
    EXPECT_TRUE(loaded.CheckPassword("bob", "b"));
    EXPECT_TRUE(second.CheckPassword("alice", "a"));  // the writer follows the file
}

TEST(Roles, NamesAndOrder) {
    for (const Role role : {Role::Viewer, Role::Operator, Role::Installer, Role::Admin}) {
        EXPECT_EQ(ParseRole(RoleName(role)), role);
    }
    EXPECT_LT(Role::Viewer, Role::Operator);
    EXPECT_LT(Role::Operator, Role::Installer);
    EXPECT_LT(Role::Installer, Role::Admin);
    // Only the exact word counts: another case, a longer word and the empty string all give no
    // role.
    for (const char* word : {"", "Admin", "admins", "root"}) {
        EXPECT_FALSE(ParseRole(word)) << word;
    }
}

}  // namespace
