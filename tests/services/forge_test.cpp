#include "ostrameld/services/forge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/forge_server.h"
#include "support/temp_repo.h"

namespace ostrameld {
namespace {

using testing::ForgeServer;
using testing::TempRepo;

TEST(ParseForgeUrl, KnownAndRegisteredForges) {
  ForgeOptions options;
  options.forges = {
      {"git.example.org", "gitlab"}, {"127.0.0.1:8080", "gitea"}, {"ghe.corp", "github"}};
  HttpForgeClient client(options);
  struct {
    const char* url;
    const char* style;  // nullptr: not a known forge
    const char* project;
    const char* api;
  } cases[] = {
      {"https://github.com/owner/repo", "github", "owner/repo", "https://api.github.com"},
      {"https://github.com/owner/repo.git", "github", "owner/repo", "https://api.github.com"},
      {"git@github.com:owner/repo.git", "github", "owner/repo", "https://api.github.com"},
      {"ssh://git@github.com:22/owner/repo.git", "github", "owner/repo", "https://api.github.com"},
      {"https://github.com/owner/repo/tree/main/src", "github", "owner/repo",
       "https://api.github.com"},
      {"https://x:tok@github.com/owner/repo", "github", "owner/repo", "https://api.github.com"},
      {"https://gitlab.com/group/sub/proj", "gitlab", "group/sub/proj",
       "https://gitlab.com/api/v4"},
      {"https://gitlab.com/group/proj/-/tree/main", "gitlab", "group/proj",
       "https://gitlab.com/api/v4"},
      {"https://gitlab.inria.fr/team/proj.git", "gitlab", "team/proj",
       "https://gitlab.inria.fr/api/v4"},
      {"https://codeberg.org/o/r", "gitea", "o/r", "https://codeberg.org/api/v1"},
      {"https://gitea.example/o/r", "gitea", "o/r", "https://gitea.example/api/v1"},
      {"https://forgejo.example/o/r", "gitea", "o/r", "https://forgejo.example/api/v1"},
      {"https://git.example.org/g/p", "gitlab", "g/p", "https://git.example.org/api/v4"},
      {"http://git.example.org/g/p", "gitlab", "g/p", "http://git.example.org/api/v4"},
      {"http://127.0.0.1:8080/o/r", "gitea", "o/r", "http://127.0.0.1:8080/api/v1"},
      {"https://ghe.corp/o/r", "github", "o/r", "https://ghe.corp/api/v3"},
      {"http://github.com/o/r", "github", "o/r",
       "https://api.github.com"},  // plain http only for --forge hosts
      {"https://bitbucket.org/o/r", nullptr, nullptr, nullptr},
      {"https://github.com/lonely", nullptr, nullptr, nullptr},
      {"file:///srv/repo.git", nullptr, nullptr, nullptr},
      {"/local/path", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto info = client.parse_forge_url(c.url);
    if (!c.style) {
      EXPECT_FALSE(info) << info->api_style;
      continue;
    }
    ASSERT_TRUE(info);
    EXPECT_EQ(info->api_style, c.style);
    EXPECT_EQ(info->project, c.project);
    EXPECT_EQ(info->api_base, c.api);
  }
}

// A host that a repository's own settings name is asked in its style, but never sent a
// token and never over plain http: the repository's word is not the user's.
TEST(ParseForgeUrl, AHostTheRepositoryClaimsGetsNoTokenAndNoPlainHttp) {
  ForgeOptions options;
  options.forges = {{"git.example.org", "gitlab"}};
  options.claimed_forges = {{"code.claimed.org", "gitea"}, {"git.example.org", "github"}};
  HttpForgeClient client(options);
  auto claimed = client.parse_forge_url("http://code.claimed.org/o/r");
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->api_style, "gitea");
  EXPECT_FALSE(claimed->takes_token);
  EXPECT_EQ(claimed->api_base, "https://code.claimed.org/api/v1");
  // The user's --forge stands over the claim.
  auto named = client.parse_forge_url("https://git.example.org/g/p");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->api_style, "gitlab");
  EXPECT_TRUE(named->takes_token);
}

TEST(ParseForgeSpec, Validates) {
  EXPECT_EQ(parse_forge_spec("Git.Example:8443=gitlab"),
            (std::pair<std::string, std::string>{"git.example:8443", "gitlab"}));
  EXPECT_THROW(parse_forge_spec("host"), std::invalid_argument);
  EXPECT_THROW(parse_forge_spec("=gitea"), std::invalid_argument);
  EXPECT_THROW(parse_forge_spec("host=svn"), std::invalid_argument);
}

std::string release_page(int first, int count) {
  std::string body = "[";
  for (int i = 0; i < count; ++i)
    body += std::string(i ? "," : "") + "{\"tag_name\":\"v" + std::to_string(first + i) + ".0.0\"}";
  return body + "]";
}

HttpForgeClient client_for(const ForgeServer& server, const std::string& style,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
  ForgeOptions options;
  options.forges = {{server.host(), style}};
  options.total_timeout = timeout;
  return HttpForgeClient(options);
}

std::vector<std::string> tag_list(const std::optional<std::vector<Release>>& releases) {
  std::vector<std::string> out;
  for (const auto& r : *releases) out.push_back(r.tag_name.value_or("-"));
  return out;
}

TEST(GetReleases, GitHubPagesFollowLinkHeadersWithTheBearerToken) {
  ForgeServer* self = nullptr;
  ForgeServer server([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/api/v3/repos/o/r/releases") return void(res.status = 404);
    if (!req.has_param("page")) {
      res.set_header(
          "Link",
          "<" + self->base() + "/api/v3/repos/o/r/releases?per_page=100&page=2>; rel=\"next\", <" +
              self->base() + "/api/v3/repos/o/r/releases?per_page=100&page=2>; rel=\"last\"");
      res.set_content(release_page(1, 2), "application/json");
    } else {
      res.set_content(release_page(3, 1), "application/json");
    }
  });
  self = &server;
  auto client = client_for(server, "github");
  auto releases = client.get_releases(server.base() + "/o/r.git", std::string("ghp_secret"));
  ASSERT_TRUE(releases);
  EXPECT_EQ(tag_list(releases), (std::vector<std::string>{"v1.0.0", "v2.0.0", "v3.0.0"}));
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& req : seen) {
    EXPECT_EQ(req.headers.find("Authorization")->second, "Bearer ghp_secret");
    EXPECT_EQ(req.query.find("ghp_secret"), std::string::npos);
    EXPECT_EQ(req.headers.count("PRIVATE-TOKEN"), 0u);
  }
}

TEST(GetReleases, GitLabPagesFollowNextPageWithThePrivateToken) {
  ForgeServer server([](const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/api/v4/projects/group/sub/proj/releases") return void(res.status = 404);
    std::string page = req.has_param("page") ? req.get_param_value("page") : "1";
    if (page == "1") res.set_header("X-Next-Page", "2");
    if (page == "2") res.set_header("X-Next-Page", "");
    res.set_content(page == "1" ? release_page(1, 1) : release_page(2, 1), "application/json");
  });
  auto client = client_for(server, "gitlab");
  auto releases = client.get_releases(server.base() + "/group/sub/proj", std::string("glpat"));
  ASSERT_TRUE(releases);
  EXPECT_EQ(tag_list(releases), (std::vector<std::string>{"v1.0.0", "v2.0.0"}));
  for (const auto& req : server.seen()) {
    EXPECT_EQ(req.headers.find("PRIVATE-TOKEN")->second, "glpat");
    EXPECT_EQ(req.headers.count("Authorization"), 0u);
  }
}

// A next page on another host is never followed: that host receives nothing, token
// least of all. GitLab's Link header is read before its page number.
TEST(GetReleases, NextPagesOnAnotherHostAreNotFollowed) {
  for (const char* style : {"github", "gitlab", "gitea"}) {
    SCOPED_TRACE(style);
    ForgeServer evil([](const httplib::Request&, httplib::Response& res) {
      res.set_content(release_page(9, 1), "application/json");
    });
    ForgeServer server([&](const httplib::Request&, httplib::Response& res) {
      res.set_header("Link", "<" + evil.base() + "/steal?page=2>; rel=\"next\"");
      res.set_header("X-Next-Page", "2");
      res.set_content(release_page(1, 1), "application/json");
    });
    auto client = client_for(server, style);
    auto releases = client.get_releases(server.base() + "/o/r", std::string("tok_secret"));
    ASSERT_TRUE(releases);
    EXPECT_EQ(tag_list(releases).front(), "v1.0.0");
    EXPECT_TRUE(evil.seen().empty());
  }
}

TEST(GetReleases, GiteaUsesTokenAuthorization) {
  ForgeServer server([](const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/api/v1/repos/o/r/releases") return void(res.status = 404);
    res.set_content(R"([{"tag_name":"1.0.0","name":"x"},{"name":"no tag"},42])",
                    "application/json");
  });
  auto client = client_for(server, "gitea");
  auto releases = client.get_releases(server.base() + "/o/r", std::string("gt"));
  ASSERT_TRUE(releases);
  EXPECT_EQ(tag_list(releases), (std::vector<std::string>{"1.0.0", "-", "-"}));
  EXPECT_EQ(server.seen().at(0).headers.find("Authorization")->second, "token gt");
}

TEST(GetReleases, UnavailableAnswers) {
  struct {
    const char* name;
    ForgeServer::Handler handler;
  } cases[] = {
      {"404", [](const httplib::Request&, httplib::Response& res) { res.status = 404; }},
      {"500", [](const httplib::Request&, httplib::Response& res) { res.status = 500; }},
      {"invalid JSON", [](const httplib::Request&,
                          httplib::Response& res) { res.set_content("[{", "application/json"); }},
      {"not a list", [](const httplib::Request&,
                        httplib::Response& res) { res.set_content("{}", "application/json"); }},
      {"slow answer",
       [](const httplib::Request&, httplib::Response& res) {
         std::this_thread::sleep_for(std::chrono::milliseconds(1500));
         res.set_content("[]", "application/json");
       }},
      {"redirect to another host",
       [](const httplib::Request&, httplib::Response& res) {
         res.status = 302;
         res.set_header("Location", "http://127.0.0.2:1/steal");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ForgeServer server(c.handler);
    auto client = client_for(server, "gitea", std::chrono::milliseconds(400));
    EXPECT_FALSE(client.get_releases(server.base() + "/o/r", std::nullopt));
  }
}

// Why releases were unavailable, so that advice can say what to change.
TEST(GetReleases, TheProblemIsRemembered) {
  struct {
    const char* name;
    int status;
    const char* remaining;  // X-RateLimit-Remaining, or null
    ForgeProblem expected;
  } cases[] = {
      {"rate limit", 403, "0", ForgeProblem::RateLimited},
      {"too many requests", 429, nullptr, ForgeProblem::RateLimited},
      {"bad token", 401, nullptr, ForgeProblem::Denied},
      {"private or missing", 404, nullptr, ForgeProblem::NotFound},
      {"server error", 502, nullptr, ForgeProblem::Unreachable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ForgeServer server([&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      if (c.remaining) res.set_header("X-RateLimit-Remaining", c.remaining);
    });
    auto client = client_for(server, "github");
    std::string url = server.base() + "/o/r";
    EXPECT_FALSE(client.get_releases(url, std::nullopt));
    EXPECT_EQ(client.problem(url), c.expected);
  }
  ForgeOptions offline;
  offline.offline = true;
  EXPECT_EQ(HttpForgeClient(offline).problem("https://github.com/o/r"), ForgeProblem::Offline);
  EXPECT_EQ(HttpForgeClient().problem("https://example.org/o/r"), ForgeProblem::UnknownForge);
}

TEST(GetReleases, EmptyListIsNotUnavailable) {
  ForgeServer server([](const httplib::Request&, httplib::Response& res) {
    res.set_content("[]", "application/json");
  });
  auto client = client_for(server, "github");
  auto releases = client.get_releases(server.base() + "/o/r", std::nullopt);
  ASSERT_TRUE(releases);
  EXPECT_TRUE(releases->empty());
  EXPECT_EQ(server.seen().at(0).headers.count("Authorization"), 0u);
}

TEST(GetReleases, ExhaustedRateLimitMakesTheForgeUnavailableForTheRun) {
  ForgeServer server([](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_header("X-RateLimit-Remaining", "0");
    res.set_content(R"({"message":"API rate limit exceeded"})", "application/json");
  });
  auto client = client_for(server, "github");
  EXPECT_FALSE(client.get_releases(server.base() + "/o/r", std::nullopt));
  EXPECT_FALSE(client.get_releases(server.base() + "/o/other", std::nullopt));
  EXPECT_EQ(server.seen().size(), 1u);  // the second call never reached the server
}

TEST(GetReleases, OfflineAndUnknownForgesMakeNoRequest) {
  ForgeServer server([](const httplib::Request&, httplib::Response& res) {
    res.set_content("[]", "application/json");
  });
  ForgeOptions offline;
  offline.offline = true;
  offline.forges = {{server.host(), "github"}};
  EXPECT_FALSE(HttpForgeClient(offline).get_releases(server.base() + "/o/r", std::nullopt));
  EXPECT_FALSE(
      HttpForgeClient().get_releases(server.base() + "/o/r", std::nullopt));  // not registered
  EXPECT_TRUE(server.seen().empty());
}

// A token goes only to the forge it belongs to: over TLS, to hosts that look like forges
// by their names (gitlab.*, gitea.*, forgejo.*) it is never sent; once the user names
// such a host with --forge, its style's token goes there.
TEST(GetReleases, TokensOnlyToTheForgeTheyBelongTo) {
  TempRepo dir;
  dir.sh(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
      "-keyout key.pem -out cert.pem -days 2 -subj /CN=forge.test -addext "
      "'subjectAltName=DNS:gitlab.attacker.example,DNS:gitea.attacker.example,"
      "DNS:forgejo.attacker.example'");
  testing::TlsFiles tls{(dir / "cert.pem").string(), (dir / "key.pem").string()};
  ForgeServer server([](const httplib::Request&,
                        httplib::Response& res) { res.set_content("[]", "application/json"); },
                     &tls);
  struct {
    const char* host;
    bool named;  // registered with --forge
    const char* header;
    const char* sent;  // the header's value, or nothing
  } cases[] = {
      {"gitlab.attacker.example", false, "PRIVATE-TOKEN", nullptr},
      {"gitea.attacker.example", false, "Authorization", nullptr},
      {"forgejo.attacker.example", false, "Authorization", nullptr},
      {"gitlab.attacker.example", true, "PRIVATE-TOKEN", "s3cret"},
      {"gitea.attacker.example", true, "Authorization", "token s3cret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + (c.named ? " named" : " by its name"));
    std::string host = std::string(c.host) + ":" + std::to_string(server.port());
    ForgeOptions options;
    options.resolve = {host + ":127.0.0.1"};
    options.ca_file = tls.cert;
    if (c.named)
      options.forges[host] = std::string(c.host).substr(0, 6) == "gitlab" ? "gitlab" : "gitea";
    HttpForgeClient client(options);
    std::size_t before = server.seen().size();
    auto releases = client.get_releases("https://" + host + "/g/p.git", std::string("s3cret"));
    ASSERT_TRUE(releases);
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), before + 1);
    const auto& headers = seen.back().headers;
    auto h = headers.find(c.header);
    if (c.sent) {
      ASSERT_NE(h, headers.end());
      EXPECT_EQ(h->second, c.sent);
    }
    if (c.sent) continue;
    for (const auto& [name, value] : headers)
      EXPECT_EQ(value.find("s3cret"), std::string::npos) << name;
  }
}

// Which hosts take a token at all: the forges' own and those the user names.
TEST(ParseForgeUrl, OnlyTheForgesOwnHostsAndNamedOnesTakeAToken) {
  ForgeOptions options;
  options.forges["git.example.org"] = "gitlab";
  HttpForgeClient client(options);
  struct {
    const char* url;
    bool takes_token;
  } cases[] = {
      {"https://github.com/o/r", true},
      {"git@github.com:o/r.git", true},
      {"https://gitlab.com/g/p", true},
      {"https://codeberg.org/o/r", true},
      {"https://gitea.com/o/r", true},
      {"https://git.example.org/g/p", true},
      {"https://gitlab.example.org/g/p", false},
      {"https://gitea.evil.example/o/r", false},
      {"https://forgejo.evil.example/o/r", false},
      {"ssh://git@gitlab.evil.example/g/p", false},
  };
  for (const auto& c : cases) {
    auto info = client.parse_forge_url(c.url);
    ASSERT_TRUE(info) << c.url;
    EXPECT_EQ(info->takes_token, c.takes_token) << c.url;
  }
}

}  // namespace
}  // namespace ostrameld
