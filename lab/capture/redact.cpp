#include "lab/capture/redact.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lab/capture/answer_list.h"
#include "lab/capture/configuration_words.h"
#include "lab/capture/redact_addresses.h"
#include "lab/capture/redact_journal.h"
#include "lab/capture/redact_words.h"

namespace lab {
namespace {

// The replacements for one kind of value: original to replacement.
class replacements {
 public:
  explicit replacements(std::string prefix) : prefix_(std::move(prefix)) {}

  std::string of(std::string_view original) {
    const auto next = known_.size() + 1;
    const auto [found, added] = known_.try_emplace(std::string{original});
    if (added) found->second = fmt::format("{}-{}", prefix_, next);
    return found->second;
  }
  std::size_t size() const { return known_.size(); }
  void add_to(std::vector<replaced_value>& rows) const {
    for (const auto& [original, replacement] : known_)
      rows.push_back({prefix_, original, replacement});
  }

 private:
  std::string prefix_;
  std::map<std::string, std::string, std::less<>> known_;
};

// Words between the keyword and the secret: its kind, and who may use it.
constexpr std::array<std::string_view, 29> kind_words{
    "password",  "passphrase", "secret", "community", "key",      "key-string", "auth-key",
    "md5",       "hmac-md5",   "sha",    "chain",     "keychain", "key-chain",  "pre-shared-key",
    "encrypted", "clear",      "text",   "string",    "traps",    "informs",    "2c",
    "version",   "noauth",     "auth",   "priv",      "udp-port", "accept",     "send-only",
    "level"};

// "password", "lsp-password", "server-key", "hmac-md5", "community-map": many commands take a
// secret, but the last word of each, or nearly the last, says so.
bool announces_secret(std::string_view word) {
  for (const std::string_view part :
       {"password", "passphrase", "secret", "community", "text-authentication"})
    if (word.find(part) != std::string_view::npos) return true;
  for (const std::string_view end : {"key", "key-string", "md5", "keychain", "key-chain"})
    if (word.ends_with(end)) return true;
  return false;
}

bool is_short_number(std::string_view word) {
  return word.size() <= 2 &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_name_part(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == '-';
}

constexpr std::string_view configuration_tool = "cfg_render";
constexpr std::string_view version_tool = "sw_version_show";

// The router's own name in a line of its configuration or its version banner.
std::string_view router_named_in(std::string_view file, std::string_view line) {
  const std::vector<word_place> words = words_in(line);
  const auto word = [&](std::size_t i) { return line.substr(words[i].begin, words[i].size); };
  if (file.starts_with(configuration_tool) && words.size() > 1 && word(0) == "hostname")
    return word(1);
  if (file.starts_with(version_tool) && words.size() > 2 && word(1) == "uptime" && word(2) == "is")
    return word(0);
  return {};
}

std::set<std::string> router_names(const capture& c) {
  std::set<std::string> names;
  for (const auto& [key, text] : c.answers) {
    if (!key.second.starts_with(configuration_tool) && !key.second.starts_with(version_tool))
      continue;
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      const std::string_view name = router_named_in(key.second, rest.substr(0, end));
      if (!name.empty()) names.emplace(name);
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  return names;
}

class text_redactor {
 public:
  // `routers` are the router's own names, which also appear in prompts and messages, `configured`
  // those of other things, with their kinds.
  text_redactor(address_redactor& addresses, const std::set<std::string>& routers,
                const std::map<std::string, std::string>& configured)
      : addresses_(addresses) {
    for (const auto& [name, kind] : configured) {
      replacements& of_kind = kind == "vrf" ? vrfs_ : kind == "acl" ? acls_ : trustpoints_;
      const bool is_one_part = std::all_of(name.begin(), name.end(), is_name_part);
      if (is_one_part)
        words_.emplace(name, &of_kind);
      else
        others_.emplace(name, &of_kind);
    }
    for (const std::string& name : routers) {
      words_.erase(name);
      others_.insert_or_assign(name, &names_);
    }
  }

  std::string redacted(const std::string& file, const std::string& text) {
    const bool is_configuration = file.starts_with(configuration_tool);
    const bool is_banner = file.starts_with(version_tool);
    banner_end_ = '\0';  // an answer may end inside a banner
    std::string out;
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view whole = rest.substr(0, end);
      // A name must not include half of a line end.
      const std::string_view line = whole.substr(0, whole.find_last_not_of('\r') + 1);
      if (is_configuration)
        add_configuration_line(line, out);
      else if (is_banner)
        add_version_line(line, out);
      else
        add_line(line, out);
      out.append(whole.substr(line.size()));
      if (end == std::string_view::npos) break;
      out += '\n';
      rest.remove_prefix(end + 1);
    }
    return addresses_.redacted(out);
  }

  redaction_counts counts() const {
    return {
        addresses_.addresses(), addresses_.macs(),
        texts_.size(),          names_.size() + vrfs_.size() + acls_.size() + trustpoints_.size(),
        secrets_.size(),        serials_.size()};
  }

  std::string name_for(std::string_view name) { return names_.of(name); }

  std::vector<replaced_value> all() const {
    std::vector<replaced_value> rows;
    for (const address_redactor::replaced_address& row : addresses_.all())
      rows.push_back({row.kind, row.original, row.replacement});
    for (const replacements* kind :
         {&texts_, &names_, &vrfs_, &acls_, &trustpoints_, &secrets_, &serials_})
      kind->add_to(rows);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

 private:
  // Replaces the rest of the line from this place.
  void add_up_to(std::string_view line, std::size_t begin, replacements& kind, std::string& out) {
    add_kept(line.substr(0, begin), out);
    out += kind.of(line.substr(begin));
  }

  // The same for a text. The words in it that the audit reads stay.
  void add_text(std::string_view line, std::size_t begin, std::string& out) {
    add_kept(line.substr(0, begin), out);
    add_free_text(line.substr(begin), out);
  }

  void add_free_text(std::string_view text, std::string& out) {
    out += with_read_words(text, [this](std::string_view piece) { return texts_.of(piece); });
  }

  // The listing of a port with a description: "  Description: to the core".
  void add_line(std::string_view line, std::string& out) {
    constexpr std::string_view mark = "Description:";
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line.substr(first).starts_with(mark)) {
      const std::size_t begin = line.find_first_not_of(" \t", first + mark.size());
      if (begin != std::string_view::npos) return add_text(line, begin, out);
    }
    add_kept(line, out);
  }

  // "NAME uptime is" and serial numbers.
  void add_version_line(std::string_view line, std::string& out) {
    const std::vector<word_place> words = words_in(line);
    std::vector<bool> replaced(words.size());
    const auto word = [&](std::size_t i) { return line.substr(words[i].begin, words[i].size); };
    std::size_t copied = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const bool is_name = i == 0 && words.size() > 2 && word(1) == "uptime" && word(2) == "is";
      const bool is_serial = i > 0 && (word(i - 1) == "serial" || word(i - 1) == "Serial" ||
                                       word(i - 1) == "SN:" || word(i - 1) == "number:");
      if (!is_name && !is_serial) continue;
      add_kept(line.substr(copied, words[i].begin - copied), out);
      out += is_name ? names_.of(word(i)) : serials_.of(word(i));
      copied = words[i].begin + words[i].size;
    }
    add_kept(line.substr(copied), out);
  }

  void add_configuration_line(std::string_view line, std::string& out) {
    if (banner_end_ != '\0') return add_within_banner(line, 0, out);
    const std::vector<word_place> words = words_in(line);
    if (words.empty()) {
      out.append(line);
      return;
    }
    const auto word = [&](std::size_t i) { return line.substr(words[i].begin, words[i].size); };
    if (word(0) == "banner" && words.size() > 2) {
      banner_end_ = word(2).front();
      out.append(line.substr(0, words[2].begin + 1));
      return add_within_banner(line, words[2].begin + 1, out);
    }
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      if (among(text_words, word(i)) ||
          (word(0) == "snmp-server" && (word(i) == "contact" || word(i) == "location")))
        return add_text(line, words[i + 1].begin, out);
      if (is_name_word(line, words, i)) return add_up_to(line, words[i + 1].begin, names_, out);
      if (is_user_word(line, words, i)) {
        add_kept(line.substr(0, words[i + 1].begin), out);
        out += names_.of(word(i + 1));
        return add_secrets(line, words, i + 2, words[i + 1].begin + words[i + 1].size, out);
      }
      if (announces_secret(word(i)) || is_plain_authentication(line, words, i))
        return add_secrets(line, words, i + 1, 0, out);
    }
    if (word(0) == "snmp-server" && words.size() > 3 && word(1) == "host")
      return add_secrets(line, words, 3, 0, out);
    add_kept(line, out);
  }

  // "hostname X", "domain name X", and who changed the configuration.
  static bool is_name_word(std::string_view line, const std::vector<word_place>& words,
                           std::size_t i) {
    const auto word = [&](std::size_t n) { return line.substr(words[n].begin, words[n].size); };
    if (i == 0 && word(0) == "hostname") return true;
    if (i == 1 && word(0) == "domain" && (word(1) == "name" || word(1) == "list")) return true;
    return word(0).starts_with("!!") && word(i) == "by" && i + 2 == words.size();
  }

  static bool is_user_word(std::string_view line, const std::vector<word_place>& words,
                           std::size_t i) {
    const auto word = [&](std::size_t n) { return line.substr(words[n].begin, words[n].size); };
    return word(i).ends_with("username") ||
           (i == 1 && word(0) == "snmp-server" && word(1) == "user");
  }

  // "authentication text X"; without "text" the next word names a method.
  static bool is_plain_authentication(std::string_view line, const std::vector<word_place>& words,
                                      std::size_t i) {
    const auto word = [&](std::size_t n) { return line.substr(words[n].begin, words[n].size); };
    return word(i) == "authentication" && (word(i + 1) == "text" || word(i + 1) == "string");
  }

  // `copied` bytes of the line are done. Replaces every word after the keyword of a secret, except
  // for kinds and rights. If no word is left as the secret, the last one is. Quotes keep the words
  // of a secret together.
  void add_secrets(std::string_view line, const std::vector<word_place>& words, std::size_t from,
                   std::size_t copied, std::string& out) {
    bool is_found = false;
    for (std::size_t i = from; i < words.size(); ++i) {
      const std::string_view word = line.substr(words[i].begin, words[i].size);
      const bool is_last = i + 1 == words.size();
      const bool is_repeated = word == line.substr(words[i - 1].begin, words[i - 1].size);
      const bool is_kind = (among(kind_words, word) || among(rights, word)) && !is_repeated &&
                           (is_found || !is_last);
      // Behind a secret these name no other one.
      const bool is_behind = is_found && !is_last && among(ip_words, word);
      if (is_short_number(word) || is_kind || is_behind) continue;
      add_kept(line.substr(copied, words[i].begin - copied), out);
      const std::size_t begin = words[i].begin;
      if (replacements* const kind = is_found ? kind_of_name(word) : nullptr) {
        out += kind->of(word);
        copied = begin + word.size();
        continue;
      }
      i = last_word_of_text(line, words, i);
      copied = words[i].begin + words[i].size;
      out += secret_for(line.substr(begin, copied - begin));
      is_found = true;
    }
    add_kept(line.substr(copied), out);
  }

  // Of a known name, else none.
  replacements* kind_of_name(std::string_view word) const {
    const std::string name{word};
    if (const auto known = words_.find(name); known != words_.end()) return known->second;
    const auto known = others_.find(name);
    return known == others_.end() ? nullptr : known->second;
  }

  // The audit cuts the configuration at each "!". So one follows what stands for a secret with any,
  // however many there are and wherever: nothing else of the secret stays.
  std::string secret_for(std::string_view secret) {
    return secrets_.of(secret) + (secret.find('!') == std::string_view::npos ? "" : "!");
  }

  // A part that stays, except for the user and the password in "ftp://USER:PASSWORD@HOST/". A
  // password may contain '/' and '@': the last '@' of the word ends it.
  void add_kept(std::string_view text, std::string& out) {
    constexpr std::string_view mark = "://";
    for (std::size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark)) {
      const std::size_t begin = at + mark.size();
      const std::size_t end = std::min(text.find_first_of(" \t\r", begin), text.size());
      const std::string_view word = text.substr(begin, end - begin);
      const std::string_view login = word.substr(0, word.rfind('@') + 1);
      add_without_names(text.substr(0, begin), out);
      if (!login.empty()) add_login(login.substr(0, login.size() - 1), out);
      text.remove_prefix(begin + login.size());
    }
    add_without_names(text, out);
  }

  void add_without_names(std::string_view text, std::string& out) {
    std::size_t copied = 0;
    std::size_t at = 0;
    while (at < text.size()) {
      const named_place found = next_name(text, at);
      if (found.size == 0) break;
      at = found.begin + found.size;
      if ((found.begin > 0 && is_name_part(text[found.begin - 1])) ||
          (at < text.size() && is_name_part(text[at]))) {
        at = found.begin + 1;
        continue;
      }
      add_without_words(text.substr(copied, found.begin - copied), out);
      out += found.kind->of(text.substr(found.begin, found.size));
      copied = at;
    }
    add_without_words(text.substr(copied), out);
  }

  struct named_place : word_place {
    replacements* kind = nullptr;
  };

  // The first of the names after a place; the longest if two begin there.
  named_place next_name(std::string_view text, std::size_t from) const {
    named_place next{{text.size(), 0}, nullptr};
    for (const auto& [name, kind] : others_) {
      const std::size_t begin = text.find(name, from);
      if (begin < next.begin || (begin == next.begin && name.size() > next.size))
        next = {{begin, name.size()}, kind};
    }
    return next;
  }

  void add_without_words(std::string_view text, std::string& out) {
    if (words_.empty()) {
      out.append(text);
      return;
    }
    while (!text.empty()) {
      const auto begin = std::find_if(text.begin(), text.end(), is_name_part);
      const auto end = std::find_if_not(begin, text.end(), is_name_part);
      out.append(text.begin(), begin);
      const std::string word(begin, end);
      const auto known = words_.find(word);
      out += known == words_.end() ? word : known->second->of(word);
      text.remove_prefix(static_cast<std::size_t>(end - text.begin()));
    }
  }

  void add_login(std::string_view login, std::string& out) {
    const std::size_t colon = login.find(':');
    out += names_.of(login.substr(0, colon));
    if (colon != std::string_view::npos) out += ':' + secret_for(login.substr(colon + 1));
    out += '@';
  }

  // Line by line, so that the number of lines stays. A line "end" ends the configuration, also
  // here.
  void add_within_banner(std::string_view line, std::size_t begin, std::string& out) {
    const std::size_t end = line.find(banner_end_, begin);
    const std::string_view text = line.substr(begin, end - begin);
    if (text == "end" && begin == 0)
      out.append(text);
    else
      add_free_text(text, out);
    if (end == std::string_view::npos) return;
    banner_end_ = '\0';
    out.append(line.substr(end));
  }

  address_redactor& addresses_;
  std::map<std::string, replacements*> others_;           // names, looked for one by one
  std::unordered_map<std::string, replacements*> words_;  // names of name parts alone
  replacements texts_{"text"};
  replacements names_{"name"};
  replacements secrets_{"secret"};
  replacements serials_{"serial"};
  replacements vrfs_{"vrf"};
  replacements acls_{"acl"};
  replacements trustpoints_{"trustpoint"};
  char banner_end_ = '\0';
};

}  // namespace

struct redaction::state {
  state(const capture& c, const name_kinds& kinds)
      : names(configured_names(c, kinds)),
        addresses(addresses_of(c)),
        texts(addresses, router_names(c), names.replaced) {}

  // Addresses that stay.
  static std::set<std::string, std::less<>> addresses_of(const capture& c) {
    std::set<std::string, std::less<>> kept;
    for (const auto& [address, name] : c.nodes) kept.insert(address);
    for (const auto& [key, text] : c.answers) kept.insert(key.first);
    return kept;
  }

  named_things names;
  address_redactor addresses;
  text_redactor texts;
};

redaction::redaction(const capture& c, const name_kinds& kinds)
    : state_(std::make_unique<state>(c, kinds)) {}

redaction::~redaction() = default;

void redaction::apply(capture& c) {
  for (auto& [key, text] : c.answers)
    if (!key.second.ends_with(list_suffix)) text = state_->texts.redacted(key.second, text);
  c.journal =
      redacted_journal(c.journal, [this](const std::string& text) { return redacted(text); });
}

std::string redaction::redacted(const std::string& text) {
  return state_->texts.redacted("text", text);
}

std::string redaction::name_for(const std::string& name) {
  return state_->texts.name_for(name);
}

const std::map<std::string, std::string>& redaction::kept_names() const {
  return state_->names.kept;
}

redaction_counts redaction::counts() const {
  return state_->texts.counts();
}

std::vector<replaced_value> redaction::all() const {
  return state_->texts.all();
}

redaction_counts redact(capture& c, const name_kinds& kinds) {
  redaction all(c, kinds);
  all.apply(c);
  return all.counts();
}

}  // namespace lab
