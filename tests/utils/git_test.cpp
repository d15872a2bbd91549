#include "ostrameld/utils/git.h"

#include <gtest/gtest.h>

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
      {"three commits on main", [](TempRepo& r) { git_history(r, 3); },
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
       {.is_repo = true, .remote_url = "https://example.org/origin.git", .commit_count = 1, .current_branch = "main"}},
      {"else the first remote by name",
       [](TempRepo& r) {
         git_history(r, 1);
         git(r, "remote add zeta https://example.org/z.git");
         git(r, "remote add alpha https://example.org/a.git");
       },
       {.is_repo = true, .remote_url = "https://example.org/a.git", .commit_count = 1, .current_branch = "main"}},
      {"credentials never leave the remote URL",
       [](TempRepo& r) {
         git(r, "init -q");
         git(r, "remote add origin https://user:s3cret@example.org/x.git");
       },
       {.is_repo = true, .remote_url = "https://example.org/x.git"}},
      {"newest tagged commit wins, annotated or not",
       [](TempRepo& r) {
         git_history(r, 3);
         git(r, "tag -a old-annotated -m m HEAD~2", "2025-01-01T00:00:00Z");  // made last, on the oldest commit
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
       {.is_repo = true, .commit_count = 2, .current_branch = "main"}, "src/deep"},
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

}  // namespace
}  // namespace ostrameld
