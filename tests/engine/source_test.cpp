#include "ostrameld/engine/source.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ostrameld/utils/git.h"
#include "support/git_repo.h"

namespace ostrameld {
namespace {

using testing::git;
using testing::git_history;
using testing::TempRepo;

TEST(RepositorySource, LocalPathsAreValidated) {
  TempRepo repo;
  repo.write("file.txt", "x");
  EXPECT_EQ(RepositorySource::open(repo.path().string()).path(), repo.path());
  EXPECT_FALSE(RepositorySource::open(repo.path().string()).url());
  EXPECT_THROW(RepositorySource::open((repo / "missing").string()), SourceError);
  EXPECT_THROW(RepositorySource::open((repo / "file.txt").string()), SourceError);
}

// Clones run in the program's own helper process, as the command line runs them.
TEST(RepositorySource, ClonesWithFullHistoryAndCleansUpOnEveryPath) {
  TempRepo origin;
  git_history(origin, 12);
  git(origin, "tag v0.1.0 HEAD~3");
  TempRepo tmp;
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  OpenOptions options{.clone_helper = OSTRAMELD_BIN};
  {
    std::string url = "file://" + origin.path().string();
    RepositorySource src = RepositorySource::open(url, options);
    EXPECT_EQ(src.url(), url);
    EXPECT_EQ(src.name(), origin.path().filename().string());
    GitInfo info = read_git_info(src.path());
    EXPECT_EQ(info.commit_count, 12);
    EXPECT_EQ(info.latest_tag, "v0.1.0");
    EXPECT_FALSE(std::filesystem::is_empty(tmp.path()));
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));  // removed with the source

  try {
    RepositorySource::open("https://user:hunter2@127.0.0.1:1/none.git", options);
    ADD_FAILURE() << "clone of a closed port succeeded";
  } catch (const SourceError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot clone https://127.0.0.1:1/none.git"),
              std::string::npos)
        << e.what();
    EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace ostrameld
