#include "ostrameld/git/directory.h"
#include "ostrameld/git/repository.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>

#include "support/git_repo.h"
#include "support/run_cli.h"

namespace ostrameld {
namespace {

using testing::git;
using testing::git_history;
using testing::shell_quote;
using testing::TempRepo;

TEST(ReadGitInfo, Fields) {
  struct {
    const char* name;
    std::function<void(TempRepo&)> setup;
    GitInfo expected;
    const char* subdir = "";
  } cases[] = {
      {"not a repository", [](TempRepo&) {}, {}},
      {"unborn HEAD", [](TempRepo& r) { git(r, "init -q"); }, {.is_repo = true}},
      {"three commits on main",
       [](TempRepo& r) { git_history(r, 3); },
       {.is_repo = true, .commit_count = 3, .current_branch = "main"}},
      {"detached HEAD",
       [](TempRepo& r) {
         git_history(r, 2);
         git(r, "checkout -q --detach HEAD~1");
       },
       {.is_repo = true, .commit_count = 1}},
      {"origin wins over other remotes",
       [](TempRepo& r) {
         git_history(r, 1);
         git(r, "remote add aaa https://example.org/a.git");
         git(r, "remote add origin https://example.org/origin.git");
       },
       {.is_repo = true,
        .remote_url = "https://example.org/origin.git",
        .commit_count = 1,
        .current_branch = "main"}},
      {"else the first remote by name",
       [](TempRepo& r) {
         git_history(r, 1);
         git(r, "remote add zeta https://example.org/z.git");
         git(r, "remote add alpha https://example.org/a.git");
       },
       {.is_repo = true,
        .remote_url = "https://example.org/a.git",
        .commit_count = 1,
        .current_branch = "main"}},
      {"credentials never leave the remote URL",
       [](TempRepo& r) {
         git(r, "init -q");
         git(r, "remote add origin https://user:s3cret@example.org/x.git");
       },
       {.is_repo = true, .remote_url = "https://example.org/x.git"}},
      {"a bare token as user name goes too, an ssh user stays",
       [](TempRepo& r) {
         git(r, "init -q");
         git(r, "remote add origin https://ghp_T0KEN@example.org/x.git");
         git(r, "remote add zz ssh://git@example.org/x.git");
       },
       {.is_repo = true, .remote_url = "https://example.org/x.git"}},
      {"newest tagged commit wins, annotated or not",
       [](TempRepo& r) {
         git_history(r, 3);
         git(r, "tag -a old-annotated -m m HEAD~2",
             "2025-01-01T00:00:00Z");  // made last, on the oldest commit
         git(r, "tag lightweight HEAD~1");
         git(r, "tag -a newest -m m HEAD");
       },
       {.is_repo = true, .commit_count = 3, .current_branch = "main", .latest_tag = "newest"}},
      {"ties go to the greater name",
       [](TempRepo& r) {
         git_history(r, 1);
         git(r, "tag v1.0.0");
         git(r, "tag -a v1.0.1 -m m");
         git(r, "tag alpha");
       },
       {.is_repo = true, .commit_count = 1, .current_branch = "main", .latest_tag = "v1.0.1"}},
      {"tags of trees are no releases",
       [](TempRepo& r) {
         git_history(r, 1);
         git(r, "tag tree-tag 'HEAD^{tree}'");
       },
       {.is_repo = true, .commit_count = 1, .current_branch = "main"}},
      {"a sub-directory of a work tree",
       [](TempRepo& r) {
         git_history(r, 2);
         r.mkdir("src/deep");
       },
       {.is_repo = true, .commit_count = 2, .current_branch = "main"},
       "src/deep"},
      {"a bare repository has no work tree", [](TempRepo& r) { git(r, "init -q --bare"); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo;
    c.setup(repo);
    GitInfo info = read_git_info(repo / c.subdir);
    EXPECT_EQ(info.is_repo, c.expected.is_repo);
    EXPECT_EQ(info.remote_url, c.expected.remote_url);
    EXPECT_EQ(info.commit_count, c.expected.commit_count);
    EXPECT_EQ(info.current_branch, c.expected.current_branch);
    EXPECT_EQ(info.latest_tag, c.expected.latest_tag);
  }
}

// Git as users have it: clones cut short, partial and sparse checkouts, SHA-256,
// linked work trees. Each is made from an origin with 5 commits and a tag on the 4th.
TEST(ReadGitInfo, RepositoriesAsUsersHaveThem) {
  struct Case {
    const char* name;
    std::string setup;  // shell commands run in an empty directory; ORIGIN names the origin
    const char* subdir;
    std::int64_t commits;
    bool shallow;
    const char* branch;
    const char* tag;
  };
  const Case cases[] = {
      {"depth 1", "git clone -q --depth 1 file://$ORIGIN r", "r", 1, true, "main", ""},
      {"depth 3", "git clone -q --depth 3 file://$ORIGIN r", "r", 3, true, "main", "v1.0.0"},
      {"partial, blob:none", "git clone -q --filter=blob:none file://$ORIGIN r", "r", 5, false,
       "main", "v1.0.0"},
      {"partial, tree:0", "git clone -q --filter=tree:0 file://$ORIGIN r", "r", 5, false, "main",
       "v1.0.0"},
      {"sparse with worktreeConfig",
       "git clone -q file://$ORIGIN r && cd r && git sparse-checkout set --cone docs && "
       "git config extensions.worktreeConfig true",
       "r", 5, false, "main", "v1.0.0"},
      {"a linked work tree",
       "git clone -q file://$ORIGIN r && git -C r worktree add -q -b side ../wt HEAD~1", "wt", 4,
       false, "side", "v1.0.0"},
      {"bare: no work tree", "git clone -q --bare file://$ORIGIN r.git", "r.git", 0, false, "", ""},
  };
  TempRepo origin;
  git_history(origin, 5);
  git(origin, "tag -a v1.0.0 -m v HEAD~1");
  origin.sh("git config uploadpack.allowFilter true");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo dir;
    dir.sh("ORIGIN=" + origin.path().string() + "; " + c.setup);
    GitInfo info = read_git_info(dir / c.subdir);
    bool bare = std::string_view(c.name).substr(0, 4) == "bare";
    EXPECT_EQ(info.is_repo, !bare);
    EXPECT_EQ(info.commit_count, c.commits);
    EXPECT_EQ(info.shallow, c.shallow);
    EXPECT_EQ(info.current_branch, c.branch);
    EXPECT_EQ(info.latest_tag, c.tag);
    if (!bare) {
      EXPECT_EQ(info.remote_url, "file://" + origin.path().string());
    }
  }
}

TEST(ReadGitInfo, ObjectFormatsAndOddReferences) {
  struct {
    const char* name;
    std::function<void(TempRepo&)> setup;
    GitInfo expected;
  } cases[] = {
      {"SHA-256",
       [](TempRepo& r) {
         git(r, "init -q --object-format=sha256");
         git(r, "commit -q --allow-empty -m a");
         git(r, "commit -q --allow-empty -m b");
         git(r, "tag v2.0.0");
       },
       {.is_repo = true, .commit_count = 2, .current_branch = "main", .latest_tag = "v2.0.0"}},
      {"tags of tags are peeled to their commit",
       [](TempRepo& r) {
         git_history(r, 3);
         git(r, "tag -a inner -m i HEAD~2", "2030-01-01T00:00:00Z");
         git(r, "tag -a outer -m o inner", "2030-01-01T00:00:00Z");
         git(r, "tag plain HEAD~1");
         git(r, "tag -a deepest -m d outer");
         git(r, "tag -a of-the-newest -m d HEAD~0", "2000-01-01T00:00:00Z");
         git(r, "tag -a nested-newest -m n of-the-newest");
       },
       {.is_repo = true,
        .commit_count = 3,
        .current_branch = "main",
        .latest_tag = "of-the-newest"}},
      {"a branch and a tag of the same name",
       [](TempRepo& r) {
         git_history(r, 2);
         git(r, "tag main HEAD~1");
         git(r, "checkout -q -b v1 HEAD~1");
         git(r, "tag v1");
       },
       {.is_repo = true, .commit_count = 1, .current_branch = "v1", .latest_tag = "v1"}},
      {"a tag of a tag of a tree",
       [](TempRepo& r) {
         git_history(r, 1);
         git(r, "tag -a tree -m t 'HEAD^{tree}'");
         git(r, "tag -a tree2 -m t tree");
       },
       {.is_repo = true, .commit_count = 1, .current_branch = "main"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo;
    c.setup(repo);
    GitInfo info = read_git_info(repo.path());
    EXPECT_EQ(info.is_repo, c.expected.is_repo);
    EXPECT_EQ(info.commit_count, c.expected.commit_count);
    EXPECT_EQ(info.current_branch, c.expected.current_branch);
    EXPECT_EQ(info.latest_tag, c.expected.latest_tag);
  }
}

// Every way a repository's configuration (or a parent's) could make git fetch or start
// a program while it is read: each variant has a tag naming a missing object, which a
// promisor repository would fetch, and a HEAD whose history git must walk.
TEST(ReadGitInfo, NoConfigurationMakesGitFetchOrRunAnything) {
  struct Variant {
    const char* name;
    std::string config;  // shell commands in the repository; TRACE names the trace file
    const char* assessed = "";
  };
  const std::string promisor =
      "git config core.repositoryformatversion 1 && git config extensions.partialClone origin && "
      "git config remote.origin.promisor true && ";
  const Variant variants[] = {
      {"ext:: remote of a promisor", promisor +
                                         "git config protocol.ext.allow always && "
                                         "git config remote.origin.url 'ext::sh -c touch% '$TRACE"},
      {"ssh remote with core.sshCommand",
       promisor + "git config protocol.ssh.allow always && "
                  "git config core.sshCommand 'touch '$TRACE'; false' && "
                  "git config remote.origin.url ssh://example.invalid/x.git"},
      {"file remote with uploadpack",
       promisor + "git config protocol.file.allow always && "
                  "git config remote.origin.uploadpack 'touch '$TRACE'; false' && "
                  "git config remote.origin.url file:///nonexistent"},
      {"a remote helper of the repository's naming",
       promisor + "mkdir bin && printf '#!/bin/sh\ntouch '$TRACE'\n' > bin/git-remote-evil && "
                  "chmod +x bin/git-remote-evil && git config protocol.evil.allow always && "
                  "git config remote.origin.url evil::x"},
      {"settings in an included file",
       "printf '[core]\n\trepositoryformatversion = 1\n[extensions]\n\tpartialClone = "
       "origin\n[remote \"origin\"]\n\tpromisor = true\n\turl = ext::sh -c touch%% '$TRACE'\n"
       "[protocol \"ext\"]\n\tallow = always\n' > ../evil.inc && "
       "git config include.path ../../evil.inc"},
      {"programs for every other hook",
       "git config core.fsmonitor 'touch '$TRACE && git config core.pager 'touch '$TRACE && "
       "git config diff.external 'touch '$TRACE && git config credential.helper '!touch '$TRACE "
       "&& git config core.askPass 'touch '$TRACE && git config core.hooksPath $PWD/hooks && "
       "mkdir -p hooks && printf '#!/bin/sh\ntouch '$TRACE'\n' > hooks/reference-transaction "
       "&& chmod +x hooks/reference-transaction && git config alias.rev-list '!touch '$TRACE"},
      {"a hostile parent of the assessed directory",
       promisor + "git config protocol.ext.allow always && "
                  "git config remote.origin.url 'ext::sh -c touch% '$TRACE && mkdir -p sub/dir",
       "sub/dir"},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    TempRepo repo;
    git_history(repo, 3);
    git(repo, "tag v1.0.0");
    std::string trace =
        (repo.path().parent_path() / (repo.path().filename().string() + "-trace")).string();
    repo.sh("echo 1234567890123456789012345678901234567890 > .git/refs/tags/missing");
    repo.sh("export TRACE=" + trace + "; export PATH=$PWD/bin:$PATH; " + v.config);
    if (::geteuid() == 0) repo.sh("chown -R nobody " + repo.path().string());
    GitInfo info;
    // Another user's repository above is taken only when trusted; trusted, it still runs
    // nothing.
    trust_parent_repositories_of_others(true);
    try {
      info = read_git_info(repo / v.assessed);
    } catch (const GitError& e) {
      ADD_FAILURE() << e.what();
    }
    trust_parent_repositories_of_others(false);
    EXPECT_TRUE(info.is_repo);
    EXPECT_EQ(info.commit_count, 3);
    EXPECT_EQ(info.latest_tag, "v1.0.0");
    EXPECT_FALSE(std::filesystem::exists(trace)) << "the repository's configuration ran";
    std::filesystem::remove(trace);
    std::filesystem::remove(repo.path().parent_path() / "evil.inc");
  }
}

// A FIFO where git keeps a file would make a reader wait forever: each is refused (or
// the directory is no repository), at once.
TEST(ReadGitInfo, SpecialFilesInTheGitDirectoryNeverBlock) {
  struct {
    const char* file;
    bool is_repo;  // what is left: no repository at all, or a refusal
  } cases[] = {
      {".git/config", true},         {".git/packed-refs", true},
      {".git/refs/tags/fifo", true}, {".git/shallow", true},
      {".git/HEAD", false},          {".git/objects/info/alternates", true},
      {".git/commondir", false},     {".git/refs/heads/main", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempRepo repo;
    git_history(repo, 2);
    std::filesystem::remove(repo / c.file);
    repo.fifo(c.file);
    auto started = std::chrono::steady_clock::now();
    try {
      GitInfo info = read_git_info(repo.path(), deadline_after(20.0));
      EXPECT_EQ(info.is_repo, c.is_repo);
      EXPECT_FALSE(c.is_repo);  // a readable FIFO would have been waited on
    } catch (const GitError& e) {
      EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  }
}

// What git would open where a FIFO stands — the HEAD commit's loose object, an index in a
// store the alternates name, an included configuration file — is refused before git is
// started; a reference never leads out of the repository or into a device.
TEST(ReadGitInfo, HostileGitDirectoriesAreRefusedAtOnce) {
  struct {
    const char* name;
    std::function<void(TempRepo&, TempRepo& outside)> setup;
    const char* refusal;  // nullptr: read, without what lies outside
  } cases[] = {
      {"the HEAD commit's loose object as a FIFO",
       [](TempRepo& r, TempRepo&) {
         // Grafts send the count to git, which would open the FIFO.
         r.sh("git rev-parse HEAD > .git/info/grafts && f=.git/objects/$(git rev-parse HEAD | "
              "sed 's|^..|&/|') && rm -f $f && mkfifo $f");
       },
       "not a regular file"},
      {"an index as a FIFO in a store the alternates name",
       [](TempRepo& r, TempRepo& outside) {
         outside.sh("mkdir -p objects/pack objects/info && mkfifo objects/pack/pack-x.idx");
         r.sh("echo " + shell_quote((outside / "objects").string()) +
              " > .git/objects/info/alternates && git rev-parse HEAD > .git/info/grafts");
       },
       "not a regular file"},
      {"an included configuration file as a FIFO",
       [](TempRepo& r, TempRepo&) {
         r.sh("mkfifo .git/extra.inc && printf '[include]\\n\\tpath = extra.inc\\n' >> .git/config");
       },
       "not a regular file"},
      {"HEAD naming a file outside through ..",
       [](TempRepo& r, TempRepo& outside) {
         outside.write("secret", "0123456789abcdef0123456789abcdef01234567\n");
         std::string up;
         for (int i = 0; i < 12; ++i) up += "../";
         r.sh("printf 'ref: refs/heads/" + up + (outside / "secret").string().substr(1) +
              "\\n' > .git/HEAD");
       },
       nullptr},
      {"refs/tags a link to a directory of FIFOs outside",
       [](TempRepo& r, TempRepo& outside) {
         outside.sh("mkdir tags && mkfifo tags/v9");
         r.sh("rm -rf .git/refs/tags && ln -s " + shell_quote((outside / "tags").string()) +
              " .git/refs/tags");
       },
       nullptr},
      {"an include of a file outside the repository",
       [](TempRepo& r, TempRepo& outside) {
         outside.write("other.inc", "[remote \"origin\"]\n\turl = https://elsewhere.example/x\n");
         r.sh("git config remote.origin.url https://here.example/x && git config include.path " +
              shell_quote((outside / "other.inc").string()));
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo, outside;
    git_history(repo, 2);
    c.setup(repo, outside);
    auto started = std::chrono::steady_clock::now();
    try {
      GitInfo info = read_git_info(repo.path(), deadline_after(20.0));
      EXPECT_EQ(c.refusal, nullptr) << "read, where it should have been refused";
      EXPECT_NE(info.head_commit, "0123456789abcdef0123456789abcdef01234567");
      EXPECT_TRUE(info.tags.empty());
      EXPECT_EQ(info.remote_url.find("elsewhere"), std::string::npos) << info.remote_url;
    } catch (const GitError& e) {
      ASSERT_NE(c.refusal, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  }
}

// The caller's GIT_* variables never point the reading at another repository.
TEST(ReadGitInfo, TheCallersGitVariablesDoNotLeadElsewhere) {
  TempRepo other;
  git_history(other, 7);
  TempRepo repo;
  git_history(repo, 2);
  ::setenv("GIT_DIR", (other / ".git").c_str(), 1);
  ::setenv("GIT_WORK_TREE", other.path().c_str(), 1);
  ::setenv("GIT_OBJECT_DIRECTORY", (other / ".git" / "objects").c_str(), 1);
  GitInfo info = read_git_info(repo.path());
  ::unsetenv("GIT_DIR");
  ::unsetenv("GIT_WORK_TREE");
  ::unsetenv("GIT_OBJECT_DIRECTORY");
  EXPECT_EQ(info.commit_count, 2);
}

TEST(ReadGitInfo, StopsAtTheDeadline) {
  TempRepo repo;
  git_history(repo, 1);
  auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_THROW(read_git_info(repo.path(), past), TimeoutError);
}

}  // namespace
}  // namespace ostrameld
