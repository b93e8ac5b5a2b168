// Addresses as the download reads them: which may be fetched, and where a redirect leads.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "web_address.h"

namespace telvario {
namespace {

// RFC 3986, section 5.4: every normal and abnormal example against its base. A fragment is
// never sent, so it is dropped from the target.
TEST(WebAddress, RedirectsResolveAsTheStandardsExamplesSay) {
  const std::string base = "http://a/b/c/d;p?q";
  const std::pair<const char*, const char*> examples[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q"},
      {"g#s", "http://a/b/c/g"},
      {"g?y#s", "http://a/b/c/g?y"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"http:g", "http:g"},
  };
  for (const auto& [reference, expected] : examples) {
    std::string target;
    ASSERT_TRUE(ResolveReference(base, reference, &target)) << reference;
    EXPECT_EQ(target, expected) << reference;
  }
  std::string target;
  EXPECT_FALSE(ResolveReference("no-scheme/path", "g", &target));
}

TEST(WebAddress, OnlyAddressesWithAHostAndAPortInRangeMayBeFetched) {
  for (const char* good : {"http://h/", "HTTPS://h:443/x?y", "ftp://user@h:21/f", "http://h:/",
                           "http://[::1]:8080/", "http://h:65535", "http://h?q"}) {
    EXPECT_TRUE(IsFetchable(good)) << good;
  }
  for (const char* bad :
       {"http://h:65536/", "http://h:99999/", "http://h:0/", "http://h:8x/", "http:///p",
        "http://:80/", "http://[]/", "http://[::1/", "http://[::1]x/", "file:///etc/hosts",
        "gopher://h/", "h/p", "", "http:h", "mailto:a@b"}) {
    EXPECT_FALSE(IsFetchable(bad)) << bad;
  }
  EXPECT_TRUE(IsHttpAddress("https://h/"));
  EXPECT_FALSE(IsHttpAddress("ftp://h/"));
  WebAddress address;
  ASSERT_TRUE(ParseWebAddress("HTTP://u:p@[fd00::1]:8080/a/b?c#d", &address));
  EXPECT_EQ(address.scheme, "http");
  EXPECT_EQ(address.host, "fd00::1");
  EXPECT_TRUE(address.ipv6);
  EXPECT_EQ(address.port, 8080u);
  EXPECT_EQ(address.path, "/a/b?c");
  EXPECT_EQ(address.Authority(), "[fd00::1]:8080");
  EXPECT_EQ(address.Text(), "http://u:p@[fd00::1]:8080/a/b?c");
  EXPECT_EQ(address.Shown(), "http://[fd00::1]:8080/a/b?c");
}

// Nothing a caller writes reaches a request unchecked: control characters refuse the whole
// address (a request line or header could be split), and what a path or query may not hold
// as it is goes percent-encoded; user information is never shown.
TEST(WebAddress, WhatReachesARequestIsChecked) {
  WebAddress address;
  for (const char* refused :
       {"http://h/x HTTP/1.0\r\nX-Injected: yes\r\n\r\nDELETE /everything", "http://h/\n",
        "http://h\t/", "http://h/\x7f", "http://h x/", "http://h\r\nHost: y/", "http://[::1%]/",
        "http://[::1%25]/", "http://[::1%lo x]/", "http://[fe80::g]/"}) {
    EXPECT_FALSE(ParseWebAddress(refused, &address)) << refused;
  }
  ASSERT_TRUE(ParseWebAddress("http://h/a b/\xc3\xa9?q=<\"x\">&r=100%&s=%41", &address));
  EXPECT_EQ(address.path, "/a%20b/%C3%A9?q=%3C%22x%22%3E&r=100%25&s=%41");
  EXPECT_EQ(address.Text(), "http://h/a%20b/%C3%A9?q=%3C%22x%22%3E&r=100%25&s=%41");
  // Zones: written "%25" as RFC 6874 has it, or "%"; kept, and written back with "%25".
  ASSERT_TRUE(ParseWebAddress("http://[fe80::1%25lo]:81/", &address));
  EXPECT_EQ(address.host, "fe80::1%lo");
  EXPECT_EQ(address.Text(), "http://[fe80::1%25lo]:81/");
  ASSERT_TRUE(ParseWebAddress("http://[fe80::1%eth0]/", &address));
  EXPECT_EQ(address.host, "fe80::1%eth0");
  // A password stays out of what is shown, also of text that is no address at all.
  ASSERT_TRUE(ParseWebAddress("https://user:secret@host/x", &address));
  EXPECT_EQ(address.userInfo, "user:secret");
  EXPECT_EQ(address.Shown(), "https://host/x");
  EXPECT_EQ(ShownAddress("https://user:secret@host/x"), "https://host/x");
  EXPECT_EQ(ShownAddress("http://user:secret@host with space/x"), "http://host with space/x");
  EXPECT_EQ(ShownAddress("not an address"), "not an address");
  EXPECT_EQ(address.EffectivePort(), 443u);
}

}  // namespace
}  // namespace telvario
