#include "ostrameld/engine/source.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "ostrameld/git/repository.h"
#include "support/forge_server.h"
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

TEST(RepositorySource, ClonesAndCleansUpOnEveryPath) {
  TempRepo origin;
  git_history(origin, 12);
  git(origin, "tag v0.1.0 HEAD~3");
  TempRepo tmp;
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  OpenOptions options;
  {
    std::string url = "file://" + origin.path().string();
    RepositorySource src = RepositorySource::open(url, options);
    EXPECT_EQ(src.url(), url);
    EXPECT_EQ(src.name(), origin.path().filename().string());
    GitInfo info = read_git_info(src.path());
    EXPECT_EQ(info.commit_count, 12);
    EXPECT_EQ(info.latest_tag, "v0.1.0");
    EXPECT_FALSE(std::filesystem::is_empty(tmp.path()));
    // The credentials-free address is all the clone keeps.
    EXPECT_EQ(info.remote_url, url);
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

TEST(RepositorySource, RefusesAddressesItCannotSafelyClone) {
  for (const char* arg : {"ftp://example.org/x.git", "foo://bar", "https://", "https://@/x",
                          "ext::sh -c touch% /tmp/x", "fd::3", "host:", ":path"}) {
    try {
      RepositorySource::open(arg);
      ADD_FAILURE() << arg;
    } catch (const SourceError& e) {
      EXPECT_NE(std::string(e.what()).find("accepted: a directory, or https://"), std::string::npos)
          << arg << ": " << e.what();
    }
  }
  try {
    RepositorySource::open("github.com/owner/repo");
    ADD_FAILURE();
  } catch (const SourceError& e) {
    EXPECT_NE(std::string(e.what()).find("https://github.com/owner/repo"), std::string::npos);
  }
}

// A clone whose run was killed leaves its directory; the next run removes it, but never
// the directory of a run still going.
TEST(RepositorySource, RemovesClonesOfKilledRuns) {
  TempRepo tmp;
  tmp.sh(
      "mkdir ostrameld-clone-dead ostrameld-git-dead ostrameld-clone-alive ostrameld-clone-new "
      "other target && touch ostrameld-clone-dead/.lock ostrameld-git-dead/.lock "
      "ostrameld-clone-alive/.lock other/.lock target/.lock && ln -s target ostrameld-clone-link");
  int fd = ::open((tmp / "ostrameld-clone-alive/.lock").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  pid_t child = ::fork();
  if (child == 0) {
    remove_abandoned_temp_dirs(tmp.path());  // another process, as a later run would be
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
  ::close(fd);
  EXPECT_FALSE(std::filesystem::exists(tmp / "ostrameld-clone-dead"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "ostrameld-git-dead"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "target/.lock"));  // never through a link
  EXPECT_TRUE(std::filesystem::exists(tmp / "ostrameld-clone-alive"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "ostrameld-clone-new"));  // no lock yet
  EXPECT_TRUE(std::filesystem::exists(tmp / "other"));
}

TEST(RepositorySource, CloneStopsAtTheDeadline) {
  testing::SilentPort silent;
  TempRepo tmp;
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  auto started = std::chrono::steady_clock::now();
  std::string url = silent.base() + "/x.git";
  EXPECT_THROW(RepositorySource::open(url, {.deadline = deadline_after(1.0)}), TimeoutError);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace ostrameld
