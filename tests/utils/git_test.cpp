#include "ostrameld/utils/git.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "support/git_repo.h"

namespace ostrameld {
namespace {

using testing::git;
using testing::git_history;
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

// A repository of another owner is read as it is; its configuration starts nothing.
TEST(ReadGitInfo, HostileConfigurationRunsNothing) {
  TempRepo repo;
  git_history(repo, 3);
  git(repo, "tag v1.0.0");
  std::string trace = (repo / "trace").string();
  repo.sh("mkdir hooks && printf '#!/bin/sh\ntouch " + trace +
          "-hook\n' > hooks/post-checkout && chmod +x hooks/post-checkout && "
          "for h in reference-transaction post-index-change pre-commit; do "
          "cp hooks/post-checkout hooks/$h; cp hooks/post-checkout .git/hooks/$h; done");
  for (const char* key : {"core.fsmonitor", "core.pager", "core.sshCommand", "diff.external",
                          "credential.helper", "core.askPass", "core.gitProxy", "core.editor"}) {
    repo.sh(std::string("git config ") + key + " 'touch " + trace + "-" + key + "; false'");
  }
  repo.sh("git config core.hooksPath " + (repo / "hooks").string());
  repo.sh("git config remote.origin.url 'ext::sh -c touch% " + trace + "-ext'");
  if (::geteuid() == 0) repo.sh("chown -R nobody " + repo.path().string());
  GitInfo info = read_git_info(repo.path());
  EXPECT_TRUE(info.is_repo);
  EXPECT_EQ(info.commit_count, 3);
  EXPECT_EQ(info.latest_tag, "v1.0.0");
  for (const auto& entry : std::filesystem::directory_iterator(repo.path()))
    EXPECT_EQ(entry.path().filename().string().rfind("trace", 0), std::string::npos)
        << entry.path();
}

TEST(ReadGitInfo, StopsAtTheDeadline) {
  TempRepo repo;
  git_history(repo, 1);
  auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_THROW(read_git_info(repo.path(), past), TimeoutError);
}

}  // namespace
}  // namespace ostrameld
