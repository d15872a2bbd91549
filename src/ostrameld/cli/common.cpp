#include "ostrameld/cli/common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>

#include "ostrameld/engine/profile.h"
#include "ostrameld/engine/watchdog.h"
#include "ostrameld/utils/text.h"

namespace ostrameld::cli {

std::string read_token_file(const std::string& path, const char* option) {
  constexpr std::size_t kMaxToken = 64u << 10;  // tokens are short; a large file is a mistake
  // Read as the user named it: a process substitution (<(pass show token)) is a pipe.
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    throw UsageError(std::string("--") + option + "-file: cannot read " + path + ": " +
                     std::strerror(errno));
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw UsageError(std::string("--") + option + "-file: cannot read " + path + ": " +
                       std::strerror(err));
    }
    if (n == 0 || text.size() > kMaxToken) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (text.size() > kMaxToken)
    throw UsageError(std::string("--") + option + "-file: " + path + " is too large for a token");
  // One line; its line break (and surrounding blanks an editor may leave) is not the token.
  auto is_blank = [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; };
  while (!text.empty() && is_blank(text.back())) text.pop_back();
  std::size_t lead = 0;
  while (lead < text.size() && is_blank(text[lead])) ++lead;
  text.erase(0, lead);
  if (text.find_first_of("\r\n") != std::string::npos)
    throw UsageError(std::string("--") + option + "-file: " + path +
                     " holds more than one line; a token file holds the token alone");
  return text;
}

std::optional<std::string> choose_token(const std::optional<std::string>& given,
                                        const std::optional<std::string>& file, const char* option,
                                        const char* variable) {
  // Flags win over the environment; an empty value is a deliberate empty token.
  if (given && file)
    throw UsageError(std::string("--") + option + " and --" + option + "-file exclude each other");
  if (file) return read_token_file(*file, option);
  return given ? given : env(variable);
}

void scrub_secrets(int argc, char** argv) {
  auto blank = [](char* from, char* to) {
    for (; from < to; ++from) *from = '*';
  };
  static constexpr std::string_view kTokenOptions[] = {"--github-token", "--gitlab-token",
                                                      "--gitea-token"};
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    std::string_view text(arg);
    for (std::string_view option : kTokenOptions) {
      if (text == option && i + 1 < argc) {
        char* value = argv[i + 1];
        blank(value, value + std::strlen(value));
      } else if (text.size() > option.size() && text.substr(0, option.size()) == option &&
                 text[option.size()] == '=') {
        blank(arg + option.size() + 1, arg + text.size());
      }
    }
    // scheme://user:secret@host/...: everything between the scheme and the host.
    auto scheme = text.find("://");
    if (scheme == std::string_view::npos) continue;
    std::size_t start = scheme + 3;
    std::size_t end = text.find_first_of("/?#", start);
    auto at = text.substr(start, end == std::string_view::npos ? end : end - start).rfind('@');
    if (at != std::string_view::npos) blank(arg + start, arg + start + at);
  }
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void CommonArgs::add_to(CLI::App* cmd) {
  cmd->add_flag("--offline", offline,
                "Make no forge API calls or other service requests (a URL is still cloned)");
  cmd->add_flag("--trust-parent-repository", trust_parent_repository,
                "Take a repository above the path that another user owns as the path's own "
                "(by default the search stops there, as git's does)");
  std::vector<std::string> names;
  for (const Profile* p : profiles()) names.emplace_back(p->name);
  cmd->add_option("--profile", profile,
                  "Indicators to assess: fair4rs (default) or fair4rs-full (every FAIR4RS "
                  "principle, with facts)")
      ->check(CLI::IsMember(names));
  // One value per flag, so that a path may follow: --indicator KEY PATH.
  cmd->add_option("--indicator", indicators, "Run only this indicator (repeatable)")
      ->allow_extra_args(false);
  cmd->add_option("--forge", forges,
                  "Self-hosted forge HOST=STYLE (github|gitlab|gitea), repeatable; its token "
                  "goes to HOST")
      ->allow_extra_args(false);
  cmd->add_option("--github-token", github_token, "GitHub token (default: $GITHUB_TOKEN)");
  cmd->add_option("--gitlab-token", gitlab_token, "GitLab token (default: $GITLAB_TOKEN)");
  cmd->add_option("--gitea-token", gitea_token, "Gitea/Forgejo token (default: $GITEA_TOKEN)");
  cmd->add_option("--github-token-file", github_token_file,
                  "Read the GitHub token from FILE (unlike --github-token, never visible to "
                  "other users)");
  cmd->add_option("--gitlab-token-file", gitlab_token_file, "Read the GitLab token from FILE");
  cmd->add_option("--gitea-token-file", gitea_token_file, "Read the Gitea/Forgejo token from FILE");
  cmd->add_option("--max-memory", max_memory,
                  "One assessment may hold at most SIZE, e.g. 512M (default: 2G; 0: no limit)");
  cmd->add_option("--clone-max-files", clone_max_files,
                  "A clone may check out at most N files (default: 250000)");
  cmd->add_option("--clone-max-bytes", clone_max_bytes,
                  "A clone may download and check out at most SIZE bytes, e.g. 500M "
                  "(default: 2G)");
}

ForgeOptions forge_options(const std::vector<std::string>& specs, bool offline) {
  ForgeOptions options;
  options.offline = offline;
  for (const auto& spec : specs) {
    try {
      options.forges.insert(parse_forge_spec(spec));
    } catch (const std::invalid_argument& e) {
      throw UsageError("--forge " + spec + ": " + e.what());
    }
  }
  return options;
}

// Where the full profile asks its services: OSTRAMELD_SERVICES (a mirror, a test server)
// over the public addresses.
ServiceUrls service_urls() {
  auto spec = env("OSTRAMELD_SERVICES");
  if (!spec) return default_service_urls();
  try {
    return service_urls_from(*spec);
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string("OSTRAMELD_SERVICES: ") + e.what());
  }
}

ForgeOptions CommonArgs::forge_options(const ProjectConfig& settings) const {
  ForgeOptions options = cli::forge_options(forges, offline);
  for (const auto& spec : settings.forges) {
    auto [host, style] = parse_forge_spec(spec);  // checked when the file was read
    if (!options.forges.count(host)) options.claimed_forges.emplace(host, style);
  }
  // Services the user pointed elsewhere may be asked over plain http there.
  for (const auto& [name, tmpl] : service_urls()) {
    auto scheme_end = tmpl.find("://");
    if (scheme_end == std::string::npos) continue;
    auto end = tmpl.find('/', scheme_end + 3);
    std::string origin = ascii_lower(tmpl.substr(0, end));
    if (tmpl != default_service_urls().at(name)) options.plain_http_origins.insert(origin);
  }
  return options;
}

AssessOptions CommonArgs::assess_options(const ForgeClient* forge) const {
  const Profile* chosen = find_profile(profile);
  if (!chosen) throw UsageError("unknown profile \"" + profile + "\"");
  for (const auto& key : indicators) {
    if (!chosen->find(key))
      throw UsageError("unknown indicator \"" + key + "\" in profile " + profile +
                       " (see 'ostrameld indicators')");
  }
  AssessOptions opts;
  opts.profile = chosen;
  opts.offline = offline;
  opts.services = service_urls();
  opts.only = indicators;
  opts.github_token = choose_token(github_token, github_token_file, "github-token", "GITHUB_TOKEN");
  opts.gitlab_token = choose_token(gitlab_token, gitlab_token_file, "gitlab-token", "GITLAB_TOKEN");
  opts.gitea_token = choose_token(gitea_token, gitea_token_file, "gitea-token", "GITEA_TOKEN");
  opts.forge = forge;
  return opts;
}

AssessOptions CommonArgs::settled_options(const ProjectConfig& settings, const CLI::App& cmd,
                                          const ForgeClient* forge) const {
  CommonArgs args = *this;
  if (settings.profile && cmd.count("--profile") == 0 && indicators.empty())
    args.profile = *settings.profile;
  AssessOptions opts = args.assess_options(forge);
  opts.exempt = exemptions_for(settings, *opts.profile);
  opts.settings_file = settings.file;
  return opts;
}

ProjectConfig read_settings(const Path& root) {
  try {
    return read_project_config(root);
  } catch (const ConfigError& e) {
    throw UsageError(e.what());
  }
}

std::uintmax_t CommonArgs::memory_limit() const {
  if (max_memory.empty()) return kDefaultMaxMemory;
  if (max_memory == "0") return 0;
  std::uintmax_t bytes = parse_amount(max_memory, "--max-memory", true);
  // Below this the program's own start would fail, which is not what the user meant.
  constexpr std::uintmax_t kLeast = std::uintmax_t{64} << 20;
  if (bytes < kLeast) throw UsageError("--max-memory takes at least 64M (or 0 for no limit)");
  return bytes;
}

CloneLimits CommonArgs::clone_limits() const {
  CloneLimits limits;
  if (!clone_max_files.empty())
    limits.max_files = parse_amount(clone_max_files, "--clone-max-files", false);
  if (!clone_max_bytes.empty())
    limits.max_bytes = parse_amount(clone_max_bytes, "--clone-max-bytes", true);
  return limits;
}

std::optional<long> parse_whole(const std::string& text) {
  try {
    std::size_t used = 0;
    long n = std::stol(text, &used);
    if (used == text.size()) return n;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<double> parse_score(const std::string& text) {
  if (text.empty()) return std::nullopt;
  double v = 0;
  try {
    std::size_t used = 0;
    v = std::stod(text, &used);
    if (used != text.size()) throw std::invalid_argument("");
  } catch (const std::exception&) {
    throw UsageError("--fail-under takes a score from 0 to 10, not \"" + text + "\"");
  }
  if (!(v >= 0.0 && v <= 10.0))
    throw UsageError("--fail-under takes a score from 0 to 10, not \"" + text + "\"");
  return v;
}

void check_timeout(const std::optional<double>& timeout, const char* option) {
  if (timeout && !(std::isfinite(*timeout) && *timeout >= 0))
    throw UsageError(std::string(option) + " takes a number of seconds (0 for no limit)");
}

std::uintmax_t parse_amount(const std::string& text, const char* option, bool bytes) {
  std::string digits = text;
  std::uintmax_t scale = 1;
  if (bytes && !digits.empty()) {
    switch (digits.back()) {
      case 'K':
      case 'k':
        scale = std::uintmax_t{1} << 10;
        break;
      case 'M':
      case 'm':
        scale = std::uintmax_t{1} << 20;
        break;
      case 'G':
      case 'g':
        scale = std::uintmax_t{1} << 30;
        break;
      case 'T':
      case 't':
        scale = std::uintmax_t{1} << 40;
        break;
      default:
        break;
    }
    if (scale != 1) digits.pop_back();
  }
  auto n = parse_whole(digits);
  if (digits.empty() || digits.front() == '-' || digits.front() == '+' || !n || *n <= 0 ||
      static_cast<std::uintmax_t>(*n) > UINTMAX_MAX / scale)
    throw UsageError(std::string(option) + " takes " +
                     (bytes ? "a size such as 500M or 2G" : "a whole number above 0") + ", not \"" +
                     text + "\"");
  return static_cast<std::uintmax_t>(*n) * scale;
}

std::optional<OutputFile> open_output(const std::string& path) {
  if (path.empty()) return std::nullopt;
  try {
    return std::optional<OutputFile>(std::in_place, Path(path));
  } catch (const OsError& e) {
    throw UsageError("cannot write " + path + ": " + e.what());
  }
}

void commit_output(OutputFile& file, const std::string& path, std::string_view text) {
  try {
    file.commit(text);
  } catch (const OsError& e) {
    throw UsageError("cannot write " + path + ": " + e.what());
  }
}

}  // namespace ostrameld::cli
