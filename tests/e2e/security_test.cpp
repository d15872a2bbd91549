// What a hostile repository, forge, list or results file could make the program do —
// fill the disk, hold it for ever, write a token, overwrite another file, inject markup —
// tried through the whole program.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <chrono>
#include <thread>

#include "support/forge_server.h"
#include "support/git_daemon.h"
#include "support/git_repo.h"
#include "support/run_cli.h"

namespace ostrameld {
namespace {

using testing::ForgeServer;
using testing::git;
using testing::git_history;
using testing::read_file;
using testing::run_cli;
using testing::shell_quote;
using testing::TempRepo;

std::size_t lines(const std::string& s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

// 512 entries in nested trees naming one 1 MiB blob: a few KiB to send, 512 MiB to
// check out.
void build_clone_bomb(TempRepo& root, const std::string& name) {
  root.sh("git init -q --bare " + name + " && cd " + name +
          " && git config uploadpack.allowFilter true && "
          "git config uploadpack.allowAnySHA1InWant true && "
          "b=$(yes | head -c 1048576 | git hash-object -w --stdin) && "
          "t1=$(for i in 1 2 3 4 5 6 7 8; do printf '100644 blob %s\\tf%s\\n' $b $i; done | "
          "git mktree) && "
          "t2=$(for i in 1 2 3 4 5 6 7 8; do printf '040000 tree %s\\td%s\\n' $t1 $i; done | "
          "git mktree) && "
          "t3=$(for i in 1 2 3 4 5 6 7 8; do printf '040000 tree %s\\td%s\\n' $t2 $i; done | "
          "git mktree) && "
          "c=$(git -c user.name=a -c user.email=a@b commit-tree $t3 -m bomb) && "
          "git update-ref refs/heads/main $c && git symbolic-ref HEAD refs/heads/main");
}

TEST(Security, CloneBombIsRefusedBeforeItIsWritten) {
  TempRepo root;
  build_clone_bomb(root, "bomb.git");
  git_history(root, 0);
  root.sh(
      "git init -q --bare small.git && git clone -q small.git w 2>/dev/null; cd w && "
      "printf 'MIT License\\n' > LICENSE && git add LICENSE && "
      "git -c user.name=a -c user.email=a@b commit -q -m l && git push -q origin "
      "HEAD:refs/heads/main && cd .. && git -C small.git symbolic-ref HEAD refs/heads/main && "
      "git -C small.git config uploadpack.allowFilter true && "
      "git -C small.git config uploadpack.allowAnySHA1InWant true");
  testing::GitDaemon daemon(root.path());
  TempRepo tmp;
  std::string env = "TMPDIR=" + shell_quote(tmp.path().string());
  struct {
    std::string source;
    std::string limit;
    const char* option;
  } cases[] = {
      {daemon.url("bomb.git"), "--clone-max-bytes 64M", "--clone-max-bytes"},
      {daemon.url("bomb.git"), "--clone-max-files 100", "--clone-max-files"},
      {"file://" + (root / "bomb.git").string(), "--clone-max-bytes 64M", "--clone-max-bytes"},
      {(root / "bomb.git").string(), "--clone-max-files 511", "--clone-max-files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " " + c.limit);
    auto started = std::chrono::steady_clock::now();
    auto r = run_cli("assess " + shell_quote(c.source) + " --offline " + c.limit, env);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(c.option), std::string::npos) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  }
  // Within the limits a clone over the network is checked out as always.
  auto ok = run_cli("assess " + shell_quote(daemon.url("small.git")) +
                        " --offline -f json --indicator clear_license --clone-max-files 1",
                    env);
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(nlohmann::json::parse(ok.out)["indicators"][0]["output"], "Detected MIT");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(Security, ATokenInAnAddressIsNeverWritten) {
  TempRepo dir;
  dir.write("list.txt", "https://oauth2:glpat-SECRET@127.0.0.1:1/g/p.git\n");
  std::string out = (dir / "out.jsonl").string();
  auto b = run_cli("batch " + shell_quote((dir / "list.txt").string()) + " --offline -o " +
                   shell_quote(out));
  EXPECT_EQ(b.status, 1);
  std::string jsonl = read_file(out);
  EXPECT_EQ(jsonl.find("SECRET"), std::string::npos) << jsonl;
  EXPECT_NE(jsonl.find("\"input\": \"https://127.0.0.1:1/g/p.git\""), std::string::npos) << jsonl;
  EXPECT_EQ(b.err.find("SECRET"), std::string::npos) << b.err;
  // Resuming finds the input by its recorded form, and retries it (a failure).
  auto again = run_cli("batch " + shell_quote((dir / "list.txt").string()) +
                       " --offline --resume -o " + shell_quote(out));
  EXPECT_EQ(lines(read_file(out)), 1u);
  for (const char* format : {"csv", "html", "markdown"}) {
    auto s = run_cli("summary " + shell_quote(out) + " -f " + format);
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out.find("SECRET"), std::string::npos) << format;
  }
}

// Trees reached through a partial clone's lazy fetch: one of 100,000 submodule entries
// with incompressible names (about 5 MB to send, no file to fetch after it) and one
// naming a billion files through three levels. The listing's fetch counts against the
// byte limit and the listing stops at the file limit.
TEST(Security, AWideTreeIsNotListedPastTheLimits) {
  TempRepo root;
  const std::string commit =
      "c=$(git -c user.name=a -c user.email=a@b commit-tree $t -m wide) && "
      "git update-ref refs/heads/main $c && git symbolic-ref HEAD refs/heads/main";
  root.sh("git init -q --bare wide.git && cd wide.git && "
          "git config uploadpack.allowFilter true && "
          "git config uploadpack.allowAnySHA1InWant true && "
          "t=$(python3 -c 'import os,sys\n"
          "for i in range(100000): sys.stdout.write(\"160000 commit %s\\t%s\\n\" % "
          "(os.urandom(20).hex(), os.urandom(32).hex()))' | git mktree --missing) && " +
          commit);
  root.sh("git init -q --bare deep.git && cd deep.git && "
          "git config uploadpack.allowFilter true && "
          "git config uploadpack.allowAnySHA1InWant true && "
          "t=$(printf x | git hash-object -w --stdin) && m=100644 && k=blob && "
          "for level in 1 2 3; do t=$(seq 1000 | sed \"s/^/$m $k $t\\tn/\" | git mktree); "
          "m=040000; k=tree; done && " + commit);
  testing::GitDaemon daemon(root.path());
  TempRepo tmp;
  std::string env = "TMPDIR=" + shell_quote(tmp.path().string());
  struct {
    const char* repo;
    const char* limits;
    const char* said;
  } cases[] = {
      {"wide.git", "--clone-max-bytes 1M", "it sends more than 1048576 bytes"},
      {"deep.git", "--clone-max-files 10", "more than 10 allowed (raise the limit with --clone-max-files)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repo);
    auto started = std::chrono::steady_clock::now();
    auto r = run_cli("assess " + shell_quote(daemon.url(c.repo)) + " --offline --timeout 30 " +
                         c.limits,
                     env);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  }
}

// The files of a clone are written as they are stored: a .gitattributes asking for
// UTF-32, CRLF line ends and $Id$ expansion would write several times what was measured
// (and here hide the licence).
TEST(Security, ACloneIsCheckedOutAsStoredWhateverItsAttributesSay) {
  TempRepo root;
  root.sh("git init -q -b main src && cd src && printf 'MIT License\\n$Id$\\n' > LICENSE && "
          "git add LICENSE && git -c user.name=a -c user.email=a@b commit -q -m l && "
          "printf 'LICENSE working-tree-encoding=UTF-32LE eol=crlf ident\\n' > .gitattributes && "
          "git add .gitattributes && git -c user.name=a -c user.email=a@b commit -q -m a && "
          "git config uploadpack.allowFilter true && git config uploadpack.allowAnySHA1InWant true");
  testing::GitDaemon daemon(root.path());
  for (const std::string& source : {"file://" + (root / "src").string(), daemon.url("src")}) {
    SCOPED_TRACE(source);
    auto r = run_cli("assess " + shell_quote(source) +
                     " --offline -f json --indicator clear_license --clone-max-bytes 64K");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["indicators"][0]["output"], "Detected MIT") << r.out;
  }
}

// A forge that answers a page every second and always has a next one: the assessment's
// --timeout holds, forge included, and repos has a limit of its own.
TEST(Security, ASlowEndlessForgeCannotHoldTheRun) {
  ForgeServer* self = nullptr;
  ForgeServer server([&](const httplib::Request& req, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    res.set_header("Link", "<" + self->base() + req.path + "?page=" + std::to_string(std::rand()) +
                               ">; rel=\"next\"");
    res.set_content("[{\"tag_name\": \"v1.0.0\", \"clone_url\": \"" + self->base() + "/o/r.git\"}]",
                    "application/json");
  });
  self = &server;
  TempRepo repo;
  git_history(repo, 1);
  git(repo, "remote add origin " + server.base() + "/o/r.git");
  std::string forge = " --forge " + server.host() + "=github";
  auto started = std::chrono::steady_clock::now();
  auto r = run_cli("assess " + shell_quote(repo.path().string()) + " --timeout 3" + forge);
  // Timed out, or (on a loaded machine, the last page cut a moment before the deadline)
  // finished without the forge's releases: either way within the bound.
  if (r.status == 2) {
    EXPECT_EQ(r.err, "ostrameld: error: timed out after 3 s\n");
  } else {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("version_identifiers          releases             0.0"),
              std::string::npos)
        << r.out;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  started = std::chrono::steady_clock::now();
  auto l = run_cli("repos " + shell_quote(server.base() + "/o") + " --timeout 2" + forge);
  EXPECT_EQ(l.status, 2);
  EXPECT_NE(l.err.find("timed out"), std::string::npos) << l.err;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(Security, ResumeNeverWritesThroughAPlantedLink) {
  TempRepo dir;
  std::string victim = (dir / "victim").string();
  dir.write("victim", "precious\n");
  dir.write("out.jsonl", "{\"input\": \"/nonexistent/a\", \"sch");  // torn: a rewrite follows
  for (const char* name : {"out.jsonl.resume-tmp", ".out.jsonl.resume-tmp"})
    dir.symlink(victim, name);
  dir.write("list.txt", "/nonexistent/a\n");
  auto r = run_cli("batch " + shell_quote((dir / "list.txt").string()) + " --resume -o " +
                   shell_quote((dir / "out.jsonl").string()));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(read_file(victim), "precious\n");
  EXPECT_EQ(lines(read_file(dir / "out.jsonl")), 1u);
}

// Values a repository or a results file chose, in every format: no formula, no HTML, no
// link of its making, no forged row.
TEST(Security, NothingInjectsIntoTheOutputs) {
  TempRepo repo;
  git_history(repo, 1);
  git(repo, "tag '<svg/onload=alert(1)>'");
  git(repo, "remote add origin 'https://x.example/a) [evil](https://evil.example'");
  repo.write("LICENSE-x\nclear_license                morvel              10.0  PASS  ",
             "MIT License\n");
  repo.write("LICENSE-<img src=x onerror=alert(2)>", "MIT License\n");
  auto md = run_cli("assess " + shell_quote(repo.path().string()) + " --offline -f markdown");
  ASSERT_EQ(md.status, 0) << md.err;
  EXPECT_EQ(md.out.find("<svg"), std::string::npos) << md.out;
  EXPECT_EQ(md.out.find("<img"), std::string::npos) << md.out;
  // The remote stays one link destination (<...>), and no link is made of it elsewhere.
  EXPECT_EQ(md.out.find("# FAIR assessment of [" + repo.path().filename().string() +
                        "](<https://x.example/a) [evil](https://evil.example>)\n"),
            0u)
      << md.out;
  EXPECT_EQ(md.out.find("](https://evil.example", 100), std::string::npos) << md.out;
  auto text = run_cli("assess " + shell_quote(repo.path().string()) + " --offline");
  ASSERT_EQ(text.status, 0) << text.err;
  std::size_t rows = 0;
  for (std::size_t at = 0; (at = text.out.find("\nclear_license ", at)) != std::string::npos; ++at)
    ++rows;
  EXPECT_EQ(rows, 1u) << text.out;

  TempRepo dir;
  nlohmann::json line = {{"input", "=HYPERLINK(\"https://evil.example\")"},
                         {"schema", "ostrameld-assessment/1"},
                         {"software", {{"name", "a|b\n# heading <img src=x onerror=1>"}}},
                         {"overall_score", 5.0},
                         {"compliance_level", "<img src=x onerror=alert(3)>"},
                         {"indicators",
                          {{{"indicator_id", "clear_license"},
                            {"score", 0.0},
                            {"status", "fail"},
                            {"advice", {"Add <script>x</script>\n# heading"}}}}}};
  nlohmann::json formula = line;
  formula["input"] = "x";
  formula["compliance_level"] = "=1+2";
  dir.write("r.jsonl", line.dump() + "\n" + formula.dump() + "\n");
  auto csv = run_cli("summary " + shell_quote((dir / "r.jsonl").string()) + " -f csv");
  ASSERT_EQ(csv.status, 0) << csv.err;
  // No cell a spreadsheet would take for a formula; levels only as there are.
  for (const char* formula_start : {",=", "\n=", "\"="})
    EXPECT_EQ(csv.out.find(formula_start), std::string::npos) << formula_start << csv.out;
  EXPECT_EQ(csv.out.find("onerror=alert(3)"), std::string::npos) << csv.out;
  auto md_summary = run_cli("summary " + shell_quote((dir / "r.jsonl").string()));
  ASSERT_EQ(md_summary.status, 0) << md_summary.err;
  for (const char* raw : {" <img", "<script>", "</script>", "\n# heading"})
    EXPECT_EQ(md_summary.out.find(raw), std::string::npos) << raw << md_summary.out;
  auto html = run_cli("summary " + shell_quote((dir / "r.jsonl").string()) + " -f html");
  ASSERT_EQ(html.status, 0) << html.err;
  for (const char* raw : {"<img src", "onerror=alert(3)"})
    EXPECT_EQ(html.out.find(raw), std::string::npos) << raw << html.out;
  // The one script is the page's own sorter, at its end; nothing a line held adds one.
  auto script = html.out.find("<script");
  EXPECT_EQ(html.out.find("<script", script + 1), std::string::npos) << html.out;
  EXPECT_EQ(html.out.compare(script, 22, "<script>\n(function(){\n"), 0) << html.out;
}

// A FIFO where git keeps its configuration: read by nobody, so the run ends at once.
TEST(Security, AFifoInTheGitDirectoryHoldsNothing) {
  TempRepo repo;
  git_history(repo, 2);
  std::filesystem::remove(repo / ".git" / "config");
  repo.fifo(".git/config");
  auto started = std::chrono::steady_clock::now();
  auto r = run_cli("assess " + shell_quote(repo.path().string()) + " --offline -f json");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("is not a regular file"), std::string::npos) << r.out;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// Each layer of the defence on its own, seen from the git processes we start: a git
// in front of the real one records its environment, its arguments and the configuration
// of the git directory it is given.
struct GitSpy {
  TempRepo dir;
  GitSpy() {
    std::string real = testing::shell_output("command -v git");
    while (!real.empty() && real.back() == '\n') real.pop_back();
    const std::string log = (dir / "log").string();
    dir.mkdir("log");
    dir.write("bin/git", "#!/bin/sh\n"
                         "n=$$\n"
                         "env > '" + log + "'/env.$n\n"
                         "printf '%s\\n' \"$@\" > '" + log + "'/args.$n\n"
                         "[ -n \"$GIT_DIR\" ] && cat \"$GIT_DIR/config\" > '" + log +
                             "'/config.$n 2>/dev/null\n"
                         "exec " + real + " \"$@\"\n");
    ::chmod((dir / "bin/git").c_str(), 0755);
  }
  std::string path_prefix() const { return "PATH=" + (dir / "bin").string() + ":\"$PATH\""; }
  // Every recorded file of a kind ("env", "args", "config").
  std::vector<std::string> logs(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir / "log"))
      if (e.path().filename().string().rfind(kind + ".", 0) == 0) out.push_back(read_file(e.path()));
    return out;
  }
};

TEST(Security, TheGitWeStartSeesNothingOfTheRepositorysConfiguration) {
  GitSpy spy;
  TempRepo other;
  git_history(other, 1);
  TempRepo repo;
  git_history(repo, 3);
  // Grafts send the count to git.
  repo.sh("git rev-parse HEAD~1 > .git/info/grafts");
  repo.sh("git config core.fsmonitor 'touch fsmonitor-ran' && git config core.hooksPath /tmp && "
          "git config remote.origin.url https://example.invalid/x.git && "
          "git config remote.origin.promisor true && git config filter.x.smudge 'touch smudged'");
  auto r = run_cli("assess " + shell_quote(repo.path().string()) + " --offline -f json",
                   spy.path_prefix() + " GIT_DIR=" + shell_quote((other / ".git").string()));
  ASSERT_EQ(r.status, 0) << r.err;
  auto envs = spy.logs("env");
  ASSERT_FALSE(envs.empty()) << "no git process was started: the case tests nothing";
  for (const auto& env : envs) {
    EXPECT_NE(env.find("\nGIT_CONFIG_NOSYSTEM=1\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nGIT_CONFIG_GLOBAL=/dev/null\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("GIT_DIR=" + (other / ".git").string()), std::string::npos) << env;
    EXPECT_EQ(env.find("GIT_DIR=" + (repo / ".git").string() + "\n"), std::string::npos) << env;
  }
  auto configs = spy.logs("config");
  ASSERT_FALSE(configs.empty());
  for (const auto& config : configs)
    for (const char* key : {"fsmonitor", "hooksPath", "promisor", "smudge", "example.invalid"})
      EXPECT_EQ(config.find(key), std::string::npos) << key << " in\n" << config;
}

TEST(Security, CloneCredentialsAnswerOnlyTheirOwnSchemeAndHost) {
  GitSpy spy;
  // Nothing listens on port 1: the clone fails at once, after git was started.
  auto r = run_cli("assess 'https://someone:s3cr3t-t0ken@127.0.0.1:1/x.git' --offline",
                   spy.path_prefix());
  EXPECT_EQ(r.status, 2);
  auto envs = spy.logs("env");
  ASSERT_FALSE(envs.empty());
  for (const auto& args : spy.logs("args")) EXPECT_EQ(args.find("s3cr3t-t0ken"), std::string::npos);
  bool helper = false;
  for (const auto& env : envs) {
    std::map<std::string, std::string> vars;
    std::istringstream lines(env);
    for (std::string l; std::getline(lines, l);)
      if (auto eq = l.find('='); eq != std::string::npos) vars[l.substr(0, eq)] = l.substr(eq + 1);
    if (!vars.count("GIT_CONFIG_COUNT")) continue;
    helper = true;
    // The general helper list is emptied; ours is named for this scheme and host alone.
    ASSERT_EQ(vars["GIT_CONFIG_COUNT"], "2");
    EXPECT_EQ(vars["GIT_CONFIG_KEY_0"], "credential.helper");
    EXPECT_EQ(vars["GIT_CONFIG_VALUE_0"], "");
    EXPECT_EQ(vars["GIT_CONFIG_KEY_1"].rfind("credential.https://127.0.0.1", 0), 0u)
        << vars["GIT_CONFIG_KEY_1"];
    EXPECT_NE(vars["GIT_CONFIG_VALUE_1"], "");
  }
  EXPECT_TRUE(helper);
}

// A configuration value that clears the screen, sets the title and forges a result line
// reaches neither the error line nor any report as it is.
TEST(Security, RepositoryTextNeverDrivesTheTerminal) {
  const std::string config =
      "[core]\n\trepositoryformatversion = \"\x1B[2J\x1B]0;PWNED\a\xE2\x80\xAE"
      "\\nOverall score: 10.0\"\n";
  TempRepo bare;
  git(bare, "init -q --bare");
  bare.write("config", config);
  TempRepo work;
  git_history(work, 1);
  work.write(".git/config", config);
  for (const auto& [name, path] : {std::pair{"bare", bare.path()}, std::pair{"work tree", work.path()}}) {
    for (const char* format : {"text", "markdown", "json"}) {
      SCOPED_TRACE(std::string(name) + " " + format);
      auto r = run_cli("assess " + shell_quote(path.string()) + " --offline -f " + format);
      for (const std::string* text : {&r.out, &r.err}) {
        EXPECT_EQ(text->find('\x1B'), std::string::npos) << *text;
        EXPECT_EQ(text->find('\a'), std::string::npos);
        EXPECT_EQ(text->find("\xE2\x80\xAE"), std::string::npos);
        EXPECT_EQ(text->find("\nOverall score: 10.0"), std::string::npos);
      }
      EXPECT_NE((r.out + r.err).find("PWNED"), std::string::npos) << "the message was lost";
    }
  }
}

// The command line is readable by every user of the machine: token values given there
// are wiped as soon as they are parsed. The program is held reading its list from a pipe.
TEST(Security, TokensLeaveTheCommandLineOnceParsed) {
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[1]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(OSTRAMELD_BIN, "ostrameld", "batch", "-", "--offline", "--github-token",
            "SECRET-A", "--gitlab-token=SECRET-B", "--forge",
            "https://u:SECRET-C@forge.example=gitea", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  std::string cmdline;
  auto read_cmdline = [&] {
    std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline");
    cmdline.assign(std::istreambuf_iterator<char>(f), {});
  };
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    read_cmdline();
  } while (cmdline.find("SECRET") != std::string::npos && std::chrono::steady_clock::now() < until);
  ::close(in[1]);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  EXPECT_EQ(cmdline.find("SECRET"), std::string::npos) << cmdline;
  // What is not secret stays as it was, for ps and for the user.
  EXPECT_NE(cmdline.find("ostrameld batch - --offline --github-token ******** --gitlab-token=********"),
            std::string::npos)
      << cmdline;
  EXPECT_NE(cmdline.find("https://**********@forge.example=gitea"), std::string::npos) << cmdline;
}

// A token file holds the token alone; anything else is the user's mistake, said in one
// line before any work.
TEST(Security, TokenFilesAreReadAsTheTokenAlone) {
  ForgeServer server([](const httplib::Request&, httplib::Response& res) {
    res.set_content("[]", "application/json");
  });
  TempRepo repo;
  git_history(repo, 1);
  git(repo, "remote add origin " + server.base() + "/team/tool.git");
  repo.write("tok", "  tok-5e1f\n");
  repo.write("two", "tok-1\ntok-2\n");
  repo.write("empty", "");
  const std::string path = shell_quote(repo.path().string());
  const std::string forge = " -f json --forge " + server.host() + "=gitea";
  struct Case {
    const char* name;
    std::string options;
    int status;
    const char* said;  // in the one error line, or empty for success
  } cases[] = {
      {"a file with a line break", " --gitea-token-file " + shell_quote((repo / "tok").string()), 0, ""},
      {"standard input", " --gitea-token-file /dev/stdin", 0, ""},
      {"two lines", " --gitea-token-file " + shell_quote((repo / "two").string()), 2,
       "holds more than one line"},
      {"no such file", " --gitea-token-file " + shell_quote((repo / "none").string()), 2,
       "cannot read"},
      {"a token given twice", " --gitea-token x --gitea-token-file " + shell_quote((repo / "tok").string()),
       2, "--gitea-token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t before = server.seen().size();
    auto r = run_cli("assess " + path + forge + c.options, "GITEA_TOKEN= ", OSTRAMELD_BIN,
                     (repo / "tok").string());
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      auto seen = server.seen();
      ASSERT_GT(seen.size(), before);
      EXPECT_EQ(seen[before].headers.find("Authorization")->second, "token tok-5e1f");
    } else {
      EXPECT_EQ(lines(r.err), 1u) << r.err;
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
      EXPECT_EQ(server.seen().size(), before);
      EXPECT_TRUE(r.out.empty());
    }
  }
}

}  // namespace
}  // namespace ostrameld
