#include "lab/capture/redact.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lab/capture/redact_addresses.h"
#include "lab/capture/redact_journal.h"
#include "lab/capture/redact_words.h"
#include "support.h"

namespace {

using namespace lab;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

std::string addresses_of(const std::string& text) {
  address_redactor r({"192.0.0.6"});
  return r.redacted(text);
}

struct redacted_row {
  const char* why;
  const char* text;
  const char* redacted;
};

void expect_redacted(const std::vector<redacted_row>& rows) {
  for (const redacted_row& r : rows) EXPECT_EQ(addresses_of(r.text), r.redacted) << r.why;
}

TEST(redacted_addresses, of_IPv4_are_replaced_in_every_notation) {
  expect_redacted({
      {"an address and its mask", "ipv4 address 10.0.0.2 255.255.255.0",
       "ipv4 address 240.0.0.1 255.255.255.0"},
      {"equal ones stay equal", "10.0.0.2 10.0.0.3 10.0.0.2", "240.0.0.1 240.0.0.2 240.0.0.1"},
      {"a prefix", "10.1.0.0/16,10.2.0.0/16", "240.0.0.1/16,240.0.0.2/16"},
      {"at the end of a sentence", "from 10.0.0.2. Then", "from 240.0.0.1. Then"},
      {"in brackets", "(10.0.0.2)[10.0.0.2]", "(240.0.0.1)[240.0.0.1]"},
      {"a node's own", "ssh 192.0.0.6 x 192.0.0.66", "ssh 192.0.0.6 x 240.0.0.1"},
      {"a route distinguisher and a port", "rd 10.20.30.40:100 http://10.7.7.7:8080/",
       "rd 240.0.0.1:100 http://240.0.0.2:8080/"},
      {"a node's own with a port", "192.0.0.6:22", "192.0.0.6:22"},
      {"after a colon", "peer:10.0.0.2 peer:fd00::1 mac:00:26:5e:00:0a:02",
       "peer:240.0.0.1 peer:2001:db8::0:1 mac:02:aa:00:00:02:02"},
      {"a range", "10.9.8.1-10.9.8.7.", "240.0.0.1-240.0.0.2."},
      {"a node's own within a name", "to-192.0.0.6", "to-192.0.0.6"},
      {"within names", "10.1.1.2_x to-10.1.1.2 10.1.1.2:1-x x_10.1.1.2-y",
       "240.0.0.1_x to-240.0.0.1 240.0.0.1:1-x x_240.0.0.1-y"},
      {"between letters", "host.10.1.1.1 a.10.1.1.1.b peer10.1.1.1 10.1.1.2x 10.1.1.1.example.net",
       "host.240.0.0.1 a.240.0.0.1.b peer240.0.0.1 240.0.0.2x 240.0.0.1.example.net"},
  });
}

TEST(redacted_addresses, of_IPv6_are_replaced_in_every_notation) {
  expect_redacted({
      {"IPv6", "ipv6 address 2001:db8:7::1/64 fe80::1",
       "ipv6 address 2001:db8::0:1/64 2001:db8::0:2"},
      {"one IPv6 address in two spellings", "FD00:0::1 fd00::1", "2001:db8::0:1 2001:db8::0:1"},
      {"a network ahead of its length", "fd00::/8", "2001:db8::0:1/8"},
      {"an IPv6 range", "2001:db8:5::1-2001:db8:5::9 fd00::-fd00::ff,",
       "2001:db8::0:1-2001:db8::0:2 2001:db8::0:3-2001:db8::0:4,"},
      {"IPv6 with a zone, a port, a length",
       "fe80::1%eth0 [2001:db8::1]:443 2001:db8:9::/64 fe80::1%10.1.1.1",
       "2001:db8::0:1%eth0 [2001:db8::0:2]:443 2001:db8::0:3/64 2001:db8::0:1%240.0.0.1"},
      {"in a URL", "http://[2001:db8::1]:8080/x tftp://10.1.1.1/y-10.1.1.2",
       "http://[2001:db8::0:1]:8080/x tftp://240.0.0.1/y-240.0.0.2"},
      {"IPv6 within names",
       "peer_2001:db8::1 to-2001:db8::1-x Vlan5:2001:db8::1 2001:db8::1:Vlan5 2001:db8::1.",
       "peer_2001:db8::0:1 to-2001:db8::0:1-x Vlan5:2001:db8::0:1 2001:db8::0:1:Vlan5 "
       "2001:db8::0:1."},
      {"IPv6 with an IPv4 address in it", "::ffff:10.1.1.1 64:ff9b::10.1.1.1",
       "2001:db8::0:1 2001:db8::0:2"},
      {"with a port after a dot", "10.1.1.1.179 2001:db8:aa::1.179 10.1.1.1.179.",
       "240.0.0.1.179 2001:db8::0:1.179 240.0.0.1.179."},
      {"IPv6 that ends like a MAC", "x_2001:db8:00:26:5e:00:0a:02", "x_2001:db8::0:1"},
  });
}

TEST(redacted_addresses, of_MAC_are_replaced_in_every_notation) {
  expect_redacted({
      {"a MAC of the bundle manager and of the forwarding layer",
       "0026.5e00.0a02 00:26:5e:00:0a:02", "02aa.0000.0202 02:aa:00:00:02:02"},
      {"MACs that differ in the upper part still do", "0026.5e00.0a02 0026.5f00.0a02",
       "02aa.0000.0202 02aa.0000.0602"},
      {"MACs that differ in the low ten bits still do", "0026.5e00.0a02 0026.5e00.0a03",
       "02aa.0000.0202 02aa.0000.0203"},
      {"MACs that differ in case still do", "00:26:5E:00:0A:02 00:26:5e:00:0a:02",
       "02:AA:00:00:02:02 02:aa:00:00:02:02"},
      {"a MAC with dashes", "00-26-5E-00-0A-02, 0026.5e00.0a02.",
       "02-AA-00-00-02-02, 02aa.0000.0202."},
      {"MACs within names",
       "bia_0026.5e00.0a02 bia_00:26:5e:00:0a:02 bia-00-26-5e-00-0a-02-x mac00:26:5e:00:0a:02up "
       "bia0026.5e00.0a02vlan mac.0026.5e00.0a02",
       "bia_02aa.0000.0202 bia_02:aa:00:00:02:02 bia-02-aa-00-00-02-02-x mac02:aa:00:00:02:02up "
       "bia02aa.0000.0202vlan mac.02aa.0000.0202"},
      {"a MAC after a priority and after a type", "8000.0026.5e00.0a02 01:00:26:5e:00:0a:02",
       "8000.02aa.0000.0202 01:02:aa:00:00:02:02"},
      {"a range of MACs", "0026.5e00.0a02-0026.5e00.0a03 00:26:5e:00:0a:02-00:26:5e:00:0a:03",
       "02aa.0000.0202-02aa.0000.0203 02:aa:00:00:02:02-02:aa:00:00:02:03"},
      {"a system's id, alone and in a NET",
       "net 49.0001.1921.6800.1001.00 1921.6800.1001.00-00 1921.6800.1001",
       "net 49.0001.02aa.0000.0001.00 02aa.0000.0001.00-00 02aa.0000.0001"},
  });
}

TEST(redacted_addresses, are_not_found_in_other_things) {
  for (const char* text : {"version 7.3.2",
                           "0/RP0/CPU0",
                           "HundredGigE0/0/0/1.100",
                           "BE1.100",
                           "0x3000004",
                           "1.2.3",
                           "11:02:13",
                           "a::b_c",
                           "lag_id => 0x401",
                           "deadbeef",
                           "300.1.1.1",
                           "1.3.6.1.4.1",
                           "x1.3.6.1.4.1.9x",
                           "49.001.1921.6800.1001.00",
                           "49.0001.1921.6800.1001.0",
                           "00-26-5e-00-0a",
                           "00-26:5e-00-0a-02",
                           "lag-7_8.9.10-x",
                           "2025-03-10",
                           "::",
                           "x::",
                           "0026.5e00.0a0",
                           "255.255.255.252",
                           "0.0.0.255",
                           "...",
                           ":",
                           "",
                           "0:dpa_intf_t mifh",
                           "\n\n",
                           "12w3d",
                           "MY_MAC=0x5602",
                           "dpa::a1_b",
                           "c0026.5e00.0a02",
                           "00:26:5e:00:0a",
                           "11:02:13-12:02:13",
                           "Class::fn-x::1",
                           "abc.def.ghi.jkl"})
    EXPECT_EQ(addresses_of(text), text);
}

TEST(redacted_addresses, leave_all_other_bytes_alone) {
  std::string text;
  for (int i = 0; i < 65536; ++i) text += static_cast<char>(i * 7919 >> 4);
  // Among so many random bytes some look like a word, but none like an address.
  EXPECT_EQ(addresses_of(text), text);
}

capture sample() {
  capture c;
  c.nodes = {{"192.0.0.6", "0/0/CPU0"}};
  answer(c, "local", "cfg_render -c",
         "!! Tarmac OS Configuration 7.3.2\n"
         "!! Last configuration change at Mon Mar 10 11:02:13 2025 by jane\n"
         "hostname core-7\n"
         "domain name lab.example\n"
         "banner motd ^C Keep out\n call Jane\n^C\n"
         "username jane\n"
         " group root-lr\n"
         " secret 10 $6$abc\n"
         " password 7 0822455D0A16\n"
         "username joe password 7 0822455D0A16\n"
         "snmp-server community s3cret RO\n"
         "snmp-server location rack 7, Main Street\n"
         "snmp-server host 10.9.9.9 traps version 2c s3cret\n"
         "key chain backbone\n"
         " key 1\n"
         "  key-string password 1104001B\n"
         "interface Bundle-Ether1\n"
         " description to the core (key 1)\n"
         " bundle minimum-active links 1\n"
         " ipv4 address 10.1.1.1 255.255.255.252\n"
         "!\n"
         "interface Bundle-Ether1.100 l2transport\n"
         " encapsulation dot1q 100\n"
         "end\n");
  answer(c, "local", "iface_show -i .*",
         "Bundle-Ether1 is up, line protocol is up\n  Description: to the core (key 1)\n"
         "  Internet address is 10.1.1.1/30\n  MTU 9216 bytes\n");
  answer(c, "local", "sw_version_show",
         "core-7 uptime is 12 weeks\nTarmac TR-BIRCH (x86_64) processor\n"
         "Hardware revision 1.2, chassis serial FXC2210Q0ZT\n");
  answer(c, "192.0.0.6", "fwd_object_show -t l2port -D",
         "dpa_mac_t bia_mac => 00:26:5e:00:0a:02\n");
  return c;
}

TEST(redacted, holds_no_secret_and_no_name) {
  capture c = sample();
  const redaction_counts counts = redact(c);
  std::string all;
  for (const auto& [key, text] : c.answers) all += text;
  for (const char* gone : {"jane", "Jane", "joe", "core-7", "lab.example", "Keep out", "$6$abc",
                           "0822455D0A16", "s3cret", "Main Street", "10.9.9.9", "1104001B",
                           "to the core", "10.1.1.1", "FXC2210Q0ZT", "00:26:5e"})
    EXPECT_THAT(all, Not(HasSubstr(gone)));
  EXPECT_EQ(counts.addresses, 2U);
  EXPECT_EQ(counts.macs, 1U);
  EXPECT_EQ(counts.names, 4U);
  EXPECT_EQ(counts.serials, 1U);
}

TEST(redacted, keeps_what_the_audit_reads) {
  capture c = sample();
  redact(c);
  EXPECT_EQ(answer_to(c, "local", "cfg_render -c"),
            "!! Tarmac OS Configuration 7.3.2\n"
            "!! Last configuration change at Mon Mar 10 11:02:13 2025 by name-1\n"
            "hostname name-2\n"
            "domain name name-3\n"
            "banner motd ^text-1\n text-2\n^C\n"
            "username name-1\n"
            " group root-lr\n"
            " secret 10 secret-1\n"
            " password 7 secret-2\n"
            "username name-4 password 7 secret-2\n"
            "snmp-server community secret-3 RO\n"
            "snmp-server location text-3, text-4\n"
            "snmp-server host 240.0.0.1 traps version 2c secret-3\n"
            "key chain secret-4\n"
            " key 1\n"
            "  key-string password secret-5\n"
            "interface Bundle-Ether1\n"
            " description text-5\n"
            " bundle minimum-active links 1\n"
            " ipv4 address 240.0.0.2 255.255.255.252\n"
            "!\n"
            "interface Bundle-Ether1.100 l2transport\n"
            " encapsulation dot1q 100\n"
            "end\n");
  EXPECT_EQ(answer_to(c, "local", "iface_show -i .*"),
            "Bundle-Ether1 is up, line protocol is up\n  Description: text-5\n"
            "  Internet address is 240.0.0.2/30\n  MTU 9216 bytes\n");
  EXPECT_EQ(answer_to(c, "local", "sw_version_show"),
            "name-2 uptime is 12 weeks\nTarmac TR-BIRCH (x86_64) processor\n"
            "Hardware revision 1.2, chassis serial serial-1\n");
}

TEST(redacted, holds_no_secret_in_any_notation) {
  struct row {
    const char* line;
    const char* redacted;
  };
  const row rows[] = {
      {" lsp-password hmac-md5 encrypted 060506324F41",
       " lsp-password hmac-md5 encrypted secret-1"},
      {" hello-password accept clear Sup3rSecret", " hello-password accept clear secret-1"},
      {" hello-password keychain backbone", " hello-password keychain secret-1"},
      {" authentication-key encrypted 08274D1D", " authentication-key encrypted secret-1"},
      {" message-digest-key 1 md5 encrypted 08274D1D",
       " message-digest-key 1 md5 encrypted secret-1"},
      {" domain-password clear Sesame", " domain-password clear secret-1"},
      {" server-key 7 0822455D", " server-key 7 secret-1"},
      {" authentication text PlainHsrp", " authentication text secret-1"},
      {" authentication string PlainHsrp", " authentication string secret-1"},
      {" text-authentication PlainVrrp", " text-authentication secret-1"},
      {" authentication mode md5", " authentication mode md5"},
      {"snmp-server community-map COMM77", "snmp-server community-map secret-1"},
      {"snmp-server community community RO", "snmp-server community secret-1 RO"},
      {"snmp-server community RO", "snmp-server community secret-1"},
      {" password 0 mypassword", " password 0 secret-1"},
      {" key-string password", " key-string secret-1"},
      {" ppp pap sent-username kate password encrypted 0822455D",
       " ppp pap sent-username name-1 password encrypted secret-1"},
      {"copy ftp://bob:hunter2@core.example/x y", "copy ftp://name-1:secret-1@core.example/x y"},
      {"copy ftp://bob:a/b@c@core.example/x", "copy ftp://name-1:secret-1@core.example/x"},
      {"copy sftp://bob@core.example/x", "copy sftp://name-1@core.example/x"},
      {"copy ftp://core.example/x http://bob:b@h/",
       "copy ftp://core.example/x http://name-1:secret-1@h/"},
      {" url http://core.example/x", " url http://core.example/x"},
      {" password 7 ab!cd", " password 7 secret-1!"},
      {" key-string a!b!c", " key-string secret-1!"},
      {" password 0 !", " password 0 secret-1!"},
      {"copy ftp://bob:a!b@core.example/x", "copy ftp://name-1:secret-1!@core.example/x"},
      {" password clear \"two words\"", " password clear secret-1"},
      {" key-string \"a key 12 level text!b\"", " key-string secret-1!"},
      {"snmp-server community 'key version 2c' RO", "snmp-server community secret-1 RO"},
      {" password \" key text \" encrypted", " password secret-1 encrypted"},
      {" password \"not closed key 12", " password secret-1"},
      {" password \"ab cd", " password secret-1"},
      {" password ab\"cd", " password secret-1"},
  };
  for (const row& r : rows) {
    capture c;
    answer(c, "local", "cfg_render -c", r.line);
    redact(c);
    EXPECT_EQ(answer_to(c, "local", "cfg_render -c"), r.redacted);
  }
}

// Made of what the audit reads, what announces secrets and what says of which kind they are.
TEST(redacted, holds_no_part_of_a_secret) {
  const std::array<std::string, 14> parts{"!",        ",",           "+",        "'",   "\\",
                                          "dot1q 10", "MTU",         " ",        "key", "12",
                                          "level",    "l2transport", "untagged", "text"};
  const std::array<std::string, 5> keywords{" password 7 ", " key-string ", " server-key 0 ",
                                            "username kate secret 10 ", "snmp-server community "};
  std::mt19937 random(7);
  const auto some = [&](std::size_t most) { return random() % most; };
  for (int count = 0; count < 3000; ++count) {
    const bool is_quoted = some(2) == 0;
    std::string secret = "Zq0";
    for (std::size_t more = 1 + some(5); more > 0; --more) {
      std::string part = parts[some(parts.size())];
      if (!is_quoted) std::erase(part, ' ');
      secret += part + "Zq" + std::to_string(more);
    }
    const std::string shown = is_quoted ? '"' + secret + '"' : secret;
    const std::string keyword = keywords[some(keywords.size())];
    capture c;
    answer(c, "local", "cfg_render -c", keyword + shown + "\n!\nend\n");
    redact(c);
    const bool is_cut = secret.find('!') != std::string::npos;
    const bool has_user = keyword.starts_with("username");
    EXPECT_EQ(answer_to(c, "local", "cfg_render -c"),
              (has_user ? "username name-1 secret 10 " : keyword) + "secret-1" +
                  (is_cut ? "!" : "") + "\n!\nend\n")
        << shown;
  }
}

TEST(redacted, holds_the_routers_name_nowhere) {
  capture c;
  answer(c, "192.0.0.6", "fwd_object_show -t l2port -D",
         "RP/0/RP0/CPU0:corehost#show\ncorehost2 my-corehost corehost.lab corehost\n");
  answer(c, "local", "cfg_render -c", "hostname corehost\nvrf corehost\n rd 10.1.1.1:1\n");
  answer(c, "local", "sw_version_show", "corehost-b uptime is 2 weeks\ncorehost\n");
  redact(c);
  EXPECT_EQ(answer_to(c, "192.0.0.6", "fwd_object_show -t l2port -D"),
            "RP/0/RP0/CPU0:name-1#show\ncorehost2 my-corehost name-1.lab name-1\n");
  EXPECT_EQ(answer_to(c, "local", "cfg_render -c"),
            "hostname name-1\nvrf name-1\n rd 240.0.0.1:1\n");
  EXPECT_EQ(answer_to(c, "local", "sw_version_show"), "name-2 uptime is 2 weeks\nname-1\n");
}

std::string read_words(const std::string& text) {
  return with_read_words(text,
                         [](std::string_view piece) { return "<" + std::string{piece} + ">"; });
}

TEST(read_words, stay_in_a_free_text) {
  const std::pair<const char*, const char*> rows[] = {
      {"to the core", "<to the core>"},
      {"east, west", "<east>, <west>"},
      {"mind the gap!", "<mind the gap>!"},
      {"  Oslo  ", "  <Oslo>  "},
      {"", ""},
      {"  ", "  "},
      {"for l2transport only", "<for> l2transport <only>"},
      {"an encapsulation dot1q 10 second-dot1q 20", "<an> encapsulation dot1q 10 second-dot1q 20"},
      {"dot1ad 10x", "dot1ad 10<x>"},
      {"anecdote 5", "<anecdote 5>"},
      {"was bundle id 7 of Ann", "<was> bundle id 7 <of Ann>"},
      {"bundle id seven", "<bundle id seven>"},
      {"see interface Bundle-Ether1.100.", "<see> interface Bundle-Ether1.100<.>"},
      {"interface HundredGigE0/0/0/1/3x", "interface HundredGigE0/0/0/1/3<x>"},
      {"interface of Ann", "<interface of Ann>"},
      {"hw-module profile qos hqos-enable now", "hw-module profile qos hqos-enable <now>"},
      {"Ann's \"door\"", "<Ann>'<s> \"<door>\""},
      {"0/0/0/1 is up", "0/0/0/1 is <up>"},
      {"Ann is up", "<Ann is up>"},
      {"MTU agreed", "MTU <agreed>"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(read_words(text), expected);
  EXPECT_EQ(with_read_words("0/0/0/1 is up (Ann)", [](std::string_view) { return "text-1"; }),
            "0/0/0/1 is text-1");
  EXPECT_EQ(with_read_words("see0/0/0/1 is up", [](std::string_view) { return "text-1"; }),
            "text-1-0/0/0/1 is text1");
  EXPECT_EQ(with_read_words("0/0/0/1 is up, MTU 9", [](std::string_view) { return "text-1"; }),
            "0/0/0/1 is text1, MTU text1");
}

TEST(read_words, are_those_of_the_plain_pattern) {
  const std::string pattern =
      R"([!,'"\\+]|l2transport|encapsulation|untagged|MTU|line protocol)"
      R"(|hw-module profile qos hqos-enable)"
      R"(|interface[ \t\r](?:Bundle-Ether\d+(?:\.\d+)?|\w+(?:\/\d+){3,})|bundle id \d+)"
      R"(|(?:second-)?dot1(?:q|ad)[ \t\r]\d+|(?<![\d\/])(?=\d*\/)[\d\/]+[ \t\r]+is[ \t\r])";
  const std::string pieces[] = {"!",
                                ",",
                                "'",
                                "\"",
                                "\\",
                                "+",
                                "l2transport",
                                "enc",
                                "apsulation",
                                "encapsulation",
                                "untagged",
                                "MTU",
                                "line ",
                                "protocol",
                                "hw-module profile qos ",
                                "hqos-enable",
                                "interface",
                                " ",
                                "\t",
                                "Bundle-Ether",
                                "1",
                                ".",
                                "/",
                                "0/0/0/1",
                                "Hu",
                                "bundle",
                                " id ",
                                "second-",
                                "dot1q",
                                "dot1ad",
                                "is",
                                "is ",
                                "é",
                                "x",
                                "interface Bundle-Ether12.7",
                                "bundle id 12",
                                "-",
                                "2/3 is "};
  std::mt19937 chance(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (auto n = chance() % 12; n > 0; --n) text += pieces[chance() % std::size(pieces)];
    std::vector<std::string> expected;
    for (const auto& found : lab_test::findall(pattern, text)) expected.push_back(found.front());
    std::vector<std::string> kept;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t size = read_by_audit(text, at);
      if (size > 0) kept.push_back(text.substr(at, size));
      at += std::max<std::size_t>(size, 1);
    }
    ASSERT_EQ(kept, expected) << text;
  }
}

TEST(redacted, covers_the_names_that_are_asked_for) {
  const std::string configuration =
      "hostname core-7\n"
      "vrf gold\n address-family ipv4 unicast\n!\n"
      "vrf default\n"
      "interface Bundle-Ether1\n vrf gold\n ipv4 access-group from-gold ingress\n"
      " ipv4 access-group common every-one from-gold ingress\n!\n"
      "ipv4 access-list from-gold\n 10 permit ipv4 any any\n!\n"
      "ipv6 access-list 100\n"
      "crypto ca trustpoint Ann-CA\n"
      "ssh server vrf cust:1\n"
      "router ospf 1\n vrf core-7\n";
  const auto redacted_with = [&](const name_kinds& kinds) {
    capture c;
    answer(c, "local", "cfg_render -c", configuration);
    answer(c, "local", "iface_show -i .", "VRF gold golden gold-2 cust:1 Ann-CA from-gold\n");
    redact(c, kinds);
    return answer_to(c, "local", "cfg_render -c") + answer_to(c, "local", "iface_show -i .");
  };
  const std::string all = redacted_with({.vrf = true, .acl = true, .trustpoint = true});
  EXPECT_EQ(all,
            "hostname name-1\n"
            "vrf vrf-1\n address-family ipv4 unicast\n!\n"
            "vrf default\n"
            "interface Bundle-Ether1\n vrf vrf-1\n ipv4 access-group acl-1 ingress\n"
            " ipv4 access-group common acl-2 acl-1 ingress\n!\n"
            "ipv4 access-list acl-1\n 10 permit ipv4 any any\n!\n"
            "ipv6 access-list 100\n"
            "crypto ca trustpoint trustpoint-1\n"
            "ssh server vrf vrf-2\n"
            "router ospf 1\n vrf name-1\n"
            "VRF vrf-1 golden gold-2 vrf-2 trustpoint-1 acl-1\n");
  EXPECT_THAT(redacted_with({.acl = true}), AllOf(HasSubstr("vrf gold\n"), HasSubstr("acl-1")));
  EXPECT_THAT(redacted_with({}), HasSubstr("VRF gold golden gold-2 cust:1 Ann-CA from-gold\n"));
}

// The list itself may be defined elsewhere, or nowhere.
TEST(redacted, covers_the_names_of_lists_that_are_only_used) {
  struct row {
    const char* line;
    const char* redacted;
  };
  const row rows[] = {
      {"access-class ingress a-list", "access-class ingress acl-1"},
      {"access-class egress a-list", "access-class egress acl-1"},
      {"access-class a-list ingress", "access-class acl-1 ingress"},
      {"access-class common a-list b-list ingress", "access-class common acl-1 acl-2 ingress"},
      {"match access-group ipv4 a-list", "match access-group ipv4 acl-1"},
      {"match access-group ipv6 a-list", "match access-group ipv6 acl-1"},
      {"match access-group a-list", "match access-group acl-1"},
      {"ipv4 access-group common a-list ingress", "ipv4 access-group common acl-1 ingress"},
      {"ntp access-group vrf X ipv4 peer a-list", "ntp access-group vrf X ipv4 peer acl-1"},
      {"ntp access-group serve-only a-list", "ntp access-group serve-only acl-1"},
      {"ip access-list extended a-list", "ip access-list extended acl-1"},
      {"ipv4 access-list log-update rate 10", "ipv4 access-list log-update rate 10"},
      {"ssh server ipv4 access-list a-list ipv6 access-list b-list",
       "ssh server ipv4 access-list acl-1 ipv6 access-list acl-2"},
      {"snmp-server community c0 RO a-list", "snmp-server community secret-1 RO acl-1"},
      {"snmp-server community c0 RW a-list", "snmp-server community secret-1 RW acl-1"},
      {"snmp-server community c0 ro a-list", "snmp-server community secret-1 ro acl-1"},
      {"snmp-server community clear RO RO a-list", "snmp-server community clear RO secret-1 acl-1"},
      {"snmp-server community c0 RO SystemOwner a-list",
       "snmp-server community secret-1 RO SystemOwner acl-1"},
      {"snmp-server community c0 SystemOwner RO a-list",
       "snmp-server community secret-1 SystemOwner RO acl-1"},
      {"snmp-server community c0 RO ipv4 a-list", "snmp-server community secret-1 RO ipv4 acl-1"},
      {"snmp-server community c0 RW IPv4 a-list IPv6 b.list",
       "snmp-server community secret-1 RW IPv4 acl-1 IPv6 acl-2"},
      {"snmp-server group readers v3 priv read all ipv4 a-list",
       "snmp-server group readers v3 priv read all ipv4 acl-1"},
      {"snmp-server trap-source ipv4 a-list", "snmp-server trap-source ipv4 a-list"},
      {"snmp-server community \"x RO interface y\" RO", "snmp-server community secret-1 RO"},
      {"snmp-server community 'x RO b-list y' RO a-list b-list",
       "snmp-server community secret-1 RO acl-1 secret-2"},
      {"snmp-server community c0 SDROwner a-list", "snmp-server community secret-1 SDROwner acl-1"},
      {" key-string \"x access-list y\"", " key-string secret-1"},
      {"ipv4 access-list \"a-list\"", "ipv4 access-list \"acl-1\""},
      {"rp-address 10.1.1.1 a-list override", "rp-address 240.0.0.1 acl-1 override"},
      {"rp-address 10.1.1.1 override", "rp-address 240.0.0.1 override"},
      {"rp-address 10.1.1.1 group-list a-list", "rp-address 240.0.0.1 group-list acl-1"},
      {" es-acl a-list", " es-acl acl-1"},
      {"description RO a-list access-class ingress a-list", "description text-1"},
  };
  for (const row& one : rows) {
    capture c;
    answer(c, "local", "cfg_render -c", std::string{one.line} + "\n");
    redact(c, {.acl = true});
    EXPECT_EQ(answer_to(c, "local", "cfg_render -c"), std::string{one.redacted} + "\n");
  }
}

TEST(redacted, covers_the_names_of_VRFs_and_trustpoints_wherever_they_stand) {
  struct row {
    const char* line;
    const char* redacted;
  };
  const row rows[] = {
      {"vrf definition gold", "vrf definition vrf-1"},
      {"vrf context gold", "vrf context vrf-1"},
      {"vrf definition", "vrf vrf-1"},
      {" vrf forwarding gold", " vrf forwarding vrf-1"},
      {" ip vrf forwarding gold", " ip vrf forwarding vrf-1"},
      {" vrf member gold", " vrf member vrf-1"},
      {" match fvrf gold", " match fvrf vrf-1"},
      {" match fvrf any", " match fvrf any"},
      {"vrf \"gold and silver\"", "vrf \"vrf-1\""},
      {" password \"x vrf interface y\"", " password secret-1"},
      {" tls-trustpoint Ann-CA", " tls-trustpoint trustpoint-1"},
      {" sign-trustpoint Ann-CA", " sign-trustpoint trustpoint-1"},
  };
  for (const row& one : rows) {
    capture c;
    answer(c, "local", "cfg_render -c", std::string{one.line} + "\n");
    redact(c, {.vrf = true, .trustpoint = true});
    EXPECT_EQ(answer_to(c, "local", "cfg_render -c"), std::string{one.redacted} + "\n");
  }
}

// Or the audit would miss its own word wherever it stands.
TEST(redacted, keeps_a_name_that_the_audit_reads_as_a_word_of_its_own) {
  const char* names[] = {"interface", "mtu",          "encapsulation", "dot1q",
                         "bundle",    "id",           "l2transport",   "line",
                         "is",        "up",           "Bundle-Ether1", "Bundle-Ether1.100",
                         "Hu0",       "HundredGigE0", "BE1",           "\"interface of\"",
                         "ACTIVE",    "RP1",          "l2port",        "BCM88690_A0",
                         "lif",       "FINAL",        "Hu0_0_0_1",     "processor"};
  for (const std::string name : names) {
    const std::string configuration = "vrf " + name + "\nipv4 access-list " + name +
                                      "\ninterface Bundle-Ether1\n mtu 9216\n"
                                      "interface HundredGigE0/0/0/1\n bundle id 1 mode on\n";
    capture c;
    answer(c, "local", "cfg_render -c", configuration);
    redaction all(c, {.vrf = true, .acl = true});
    all.apply(c);
    EXPECT_EQ(answer_to(c, "local", "cfg_render -c"), configuration);
    ASSERT_EQ(all.kept_names().size(), 1U) << name;
    EXPECT_EQ(name.find('"') == std::string::npos ? name : "interface of",
              all.kept_names().begin()->first);
  }
  capture c;
  answer(c, "local", "cfg_render -c", "vrf cust1\nvrf BEta\nvrf upper\nvrf active1\nvrf CPU\n");
  EXPECT_TRUE(redaction(c, {.vrf = true}).kept_names().empty());
}

TEST(redacted, can_list_what_became_what) {
  capture c = sample();
  redaction all(c, {});
  all.apply(c);
  std::map<std::string, std::string> rows;
  for (const replaced_value& row : all.all()) rows[row.kind + " " + row.original] = row.replacement;
  EXPECT_EQ(rows.at("name core-7"), "name-2");
  EXPECT_EQ(rows.at("ipv4 10.1.1.1"), "240.0.0.2");
  EXPECT_EQ(rows.at("mac 0026.5e00.0800"), "02aa.0000.0000");
  EXPECT_EQ(rows.at("secret s3cret"), "secret-3");
  EXPECT_EQ(rows.at("serial FXC2210Q0ZT"), "serial-1");
  EXPECT_EQ(rows.at("text to the core (key 1)"), "text-5");
}

TEST(redacted, is_the_same_with_other_line_ends) {
  capture c = sample();
  capture other = sample();
  for (auto& [key, text] : other.answers)
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
      text.insert(at, 1, '\r');
  redact(c);
  const redaction_counts counts = redact(other);
  EXPECT_EQ(counts.names, 4U);
  for (auto& [key, text] : other.answers) {
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'),
              std::count(text.begin(), text.end(), '\n'));
    std::erase(text, '\r');
  }
  EXPECT_EQ(other.answers, c.answers);
}

TEST(redacted, answer_cut_off_inside_a_banner_ends_the_banner) {
  capture c;
  answer(c, "local", "cfg_render -a", "banner motd # Keep out\nOr be");
  answer(c, "local", "cfg_render -b", "interface Bundle-Ether1\n mtu 9216\n");
  redact(c);
  EXPECT_EQ(answer_to(c, "local", "cfg_render -a"), "banner motd # text-1\ntext-2");
  EXPECT_EQ(answer_to(c, "local", "cfg_render -b"), "interface Bundle-Ether1\n mtu 9216\n");
}

std::string journal_of(const std::string& lines) {
  return redacted_journal(lines, [](const std::string& text) { return "<" + text + ">"; });
}

TEST(redacted_journal, has_its_texts_redacted_and_all_else_as_it_was) {
  EXPECT_EQ(journal_of(R"({"n":1,"event":"run","format":1,"version":"1.2.3",)"
                       R"("time":"2026-11-22T11:05:00.123Z","pid":4711,"node_id":4096})"
                       "\n"),
            R"({"n":1,"event":"run","format":1,"version":"1.2.3",)"
            R"("time":"2026-11-22T11:05:00.123Z","pid":4711,"node_id":4096})"
            "\n");
  EXPECT_EQ(journal_of(R"({"n":3,"event":"end","id":1,"at":0.014302,"pid":null,"node":null,)"
                       R"("npu":"0","command":"a -c \"b\" {,:","seconds":0.003566,"signal":9})"
                       "\n"),
            R"({"n":3,"event":"end","id":1,"at":0.014302,"pid":null,"node":null,)"
            R"("npu":"0","command":"<a -c \"b\" {,:>","seconds":0.003566,"signal":9})"
            "\n");
  EXPECT_EQ(journal_of(R"({"node":"0/0/CPU0","status":0,"bytes":3})"
                       "\n"
                       R"({"failed":"x"})"),
            R"({"node":"<0/0/CPU0>","status":0,"bytes":3})"
            "\n"
            R"({"failed":"<x>"})"
            "\n");
}

TEST(redacted_journal, has_nothing_that_nobody_can_be_certain_about) {
  const redacted_row rows[] = {
      {"a control character beside an address", R"x({"n":1,"command":"\n10.1.1.1"})x",
       R"x({"n":1,"command":"(removed)"})x"},
      {"one that the audit has made visible", R"x({"n":1,"failed":"\\x0a10.1.1.1"})x",
       R"x({"n":1,"failed":"(removed)"})x"},
      {"a character that is not ASCII", "{\"n\":1,\"failed\":\"\xc3\xa4\"}",
       R"x({"n":1,"failed":"(removed)"})x"},
      {"an address that was cut", R"x({"n":1,"command":"ssh 10.1.1","cut":true})x",
       R"x({"n":1,"command":"(removed)","cut":true})x"},
      {"a key that no journal has", R"x({"n":1,"note":"10.1.1.1","id":2})x", R"x({"n":1,"id":2})x"},
      {"a text in place of a number", R"x({"n":1,"id":"10.1.1.1"})x", R"x({"n":1})x"},
      {"a number that is none", R"x({"n":1,"id":core-7})x", R"x({"n":1})x"},
      {"another event", R"x({"n":1,"event":"10.1.1.1"})x", R"x({"n":1})x"},
  };
  for (const redacted_row& r : rows)
    EXPECT_EQ(journal_of(r.text + std::string{"\n"}), r.redacted + std::string{"\n"}) << r.why;
  for (const char* line :
       {"", "10.1.1.1", "{", "{}", R"({"n":1)", R"({"n":1} 10.1.1.1)", R"({"n":1,})", R"({"n)",
        R"({"command":"10.1.1.1)", R"({"command":"10.1.1.1\)", R"({"n":[1]})", R"([{"n":1}])"})
    EXPECT_EQ(journal_of(std::string{line} + "\n"), "") << line;
}

TEST(redacted_journal, of_a_capture_has_the_replacements_of_its_answers) {
  capture c = sample();
  c.journal = R"({"n":1,"command":"ssh 192.0.0.6 ping 10.1.1.1","failed":"core-7: 10.9.9.9"})"
              "\n";
  redact(c);
  const std::string configuration = answer_to(c, "local", "cfg_render -c");
  EXPECT_THAT(configuration, HasSubstr("ipv4 address 240.0.0."));
  const std::size_t at = configuration.find("ipv4 address 240.0.0.") + 13;
  const std::string address = configuration.substr(at, configuration.find(' ', at) - at);
  EXPECT_THAT(c.journal, HasSubstr(R"("command":"ssh 192.0.0.6 ping )" + address + R"(",)"));
  EXPECT_THAT(c.journal, HasSubstr(R"("failed":"name-)"));
  EXPECT_THAT(c.journal, Not(HasSubstr("10.9.9.9")));
}

TEST(redacted, of_one_capture_is_always_the_same) {
  capture a = lab_test::rendered_router("birch-small").c;
  capture b = a;
  redact(a);
  redact(b);
  EXPECT_EQ(a.answers, b.answers);
}

}  // namespace
