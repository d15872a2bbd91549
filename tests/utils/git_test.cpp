#include "ostrameld/utils/git.h"

#include <gtest/gtest.h>

#include <functional>

#include "ostrameld/utils/commit_graph.h"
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

// Builds a history with merges (an octopus among them) and returns what git counts.
std::int64_t merge_history(TempRepo& repo) {
  git_history(repo, 3);
  for (const char* b : {"a", "b", "c"}) {
    git(repo, std::string("checkout -q -b ") + b + " main~1");
    git(repo, std::string("commit -q --allow-empty -m ") + b);
  }
  git(repo, "checkout -q main");
  git(repo, "merge -q --no-edit a b c");  // an octopus merge: four parents
  git(repo, "merge -q --no-edit --no-ff a", "2021-01-01T00:00:00Z");
  repo.sh("git rev-list --count HEAD > count.txt");
  return std::stoll(testing::read_file(repo / "count.txt"));
}

TEST(CommitCount, CommitGraphAgreesWithTheFullWalk) {
  struct {
    const char* name;
    const char* after;  // what happens after the history is built
  } cases[] = {
      {"no graph", ""},
      {"graph of everything", "git commit-graph write --reachable"},
      {"graph older than the newest commits",
       "git commit-graph write --reachable && git -c user.name=T -c user.email=t@e commit -q "
       "--allow-empty -m new && "
       "git -c user.name=T -c user.email=t@e commit -q --allow-empty -m newer"},
      {"truncated graph",
       "git commit-graph write --reachable && truncate -s 100 .git/objects/info/commit-graph"},
      {"graph of garbage",
       "mkdir -p .git/objects/info && head -c 5000 /dev/urandom > .git/objects/info/commit-graph"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo;
    merge_history(repo);
    if (*c.after) repo.sh(c.after);
    repo.sh("git rev-list --count HEAD > count.txt");
    EXPECT_EQ(read_git_info(repo.path()).commit_count,
              std::stoll(testing::read_file(repo / "count.txt")));
  }
}

TEST(CommitGraph, RejectsWhatItCannotRead) {
  std::string header = "CGPH\x01\x01\x00\x00";
  const std::string cases[] = {
      "",
      "CGPH",
      "XXXX" + header.substr(4),
      "CGPH\x01\x02\x00\x00" + std::string(12, '\0'),  // SHA-256
      "CGPH\x01\x01\x00\x01" + std::string(12, '\0'),  // a split graph with a base
      header + std::string(12, '\0'),                  // no chunks at all
  };
  for (const auto& bytes : cases) EXPECT_FALSE(CommitGraph::parse(bytes)) << bytes.size();
}

}  // namespace
}  // namespace ostrameld
