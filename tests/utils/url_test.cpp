#include "ostrameld/utils/url.h"

#include <gtest/gtest.h>

namespace ostrameld {
namespace {

TEST(RedactUrl, SecretsGoIdentitiesStay) {
  struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://ghp_TOKEN@github.com/o/r.git", "https://github.com/o/r.git"},
      {"https://user:pass@host/x", "https://host/x"},
      {"HTTP://oauth2:tok@gitlab.example.org/g/p", "HTTP://gitlab.example.org/g/p"},
      {"ssh://git@host/o/r.git", "ssh://git@host/o/r.git"},
      {"ssh://git:secret@host/o/r.git", "ssh://host/o/r.git"},
      {"git@github.com:o/r.git", "git@github.com:o/r.git"},
      {"https://host/path@v1", "https://host/path@v1"},
      {"file:///srv/repo.git", "file:///srv/repo.git"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_url(c.url), c.shown) << c.url;
}

TEST(ClassifyAddress, AcceptedFormsOnly) {
  struct {
    const char* arg;
    AddressKind kind;
  } cases[] = {
      {"https://github.com/o/r", AddressKind::Remote},
      {"http://127.0.0.1:8080/o/r.git", AddressKind::Remote},
      {"ssh://git@host/o/r.git", AddressKind::Remote},
      {"git://host/r.git", AddressKind::Remote},
      {"file:///srv/r.git", AddressKind::Remote},
      {"git@github.com:o/r.git", AddressKind::Remote},
      {"host:path/r.git", AddressKind::Remote},
      {"ftp://example.org/x.git", AddressKind::Unsupported},
      {"foo://bar", AddressKind::Unsupported},
      {"https://", AddressKind::Unsupported},
      {"https://user@/x", AddressKind::Unsupported},
      {"ext::sh -c id", AddressKind::Unsupported},
      {"fd::7", AddressKind::Unsupported},
      {"git@host:", AddressKind::Unsupported},
      {":path", AddressKind::Unsupported},
      {"some/dir", AddressKind::Local},
      {"./a:b", AddressKind::Local},
      {"github.com/o/r", AddressKind::Local},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_address(c.arg), c.kind) << c.arg;
}

}  // namespace
}  // namespace ostrameld
