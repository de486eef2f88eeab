// Copyright kestrune authors.
//
// Porter's steps as he wrote them, one test at a time over the bytes: the
// reference the masked steps of porter_stemmer.cpp are tested against, and
// what words too long for them take. Indexes are signed: the stem end is -1
// when the stem is empty.

#include <cstddef>
#include <string_view>

#include "porter_endings.h"

namespace kestrune::detail {
namespace {

constexpr bool is_vowel(char c) {
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

class ReferenceStemmer {
 public:
  ReferenceStemmer(char* word, std::size_t size)
      : b_(word), size_(size), k_(static_cast<std::ptrdiff_t>(size) - 1) {}

  // Returns the stem's length.
  std::size_t run() {
    step1ab();
    step1c();
    step2();
    step3();
    step4();
    step5();
    return static_cast<std::size_t>(k_ + 1);
  }

 private:
  char at(std::ptrdiff_t i) const { return b_[i]; }

  // y is a consonant at the start and after a vowel, a vowel after a
  // consonant; along a run of y the classes alternate. Computed from the start
  // of the run, without recursion, so long runs cost no stack.
  bool cons(std::ptrdiff_t i) const {
    const char c = at(i);
    if (is_vowel(c)) return false;
    if (c != 'y') return true;
    std::ptrdiff_t r = i;
    while (r > 0 && at(r - 1) == 'y') --r;
    const bool first = r == 0 || is_vowel(at(r - 1));
    return ((i - r) % 2 == 0) ? first : !first;
  }

  // Number of vowel-consonant sequences in b[0..j_], in one forward pass.
  int m() const {
    int n = 0;
    bool prev = true;  // a virtual consonant before the start
    for (std::ptrdiff_t i = 0; i <= j_; ++i) {
      const char c = at(i);
      const bool now =
          is_vowel(c) ? false : (c == 'y' ? (i == 0 || !prev) : true);
      if (now && !prev) ++n;
      prev = now;
    }
    return n;
  }

  bool vowel_in_stem() const {
    for (std::ptrdiff_t i = 0; i <= j_; ++i) {
      if (!cons(i)) return true;
    }
    return false;
  }

  // Two equal consonants ending at i. Only ASCII bytes count: the last two
  // bytes of a multi-byte character may be equal, and dropping one would
  // leave ill-formed UTF-8.
  bool double_consonant(std::ptrdiff_t i) const {
    if (i < 1 || at(i) != at(i - 1)) return false;
    return static_cast<unsigned char>(at(i)) < 0x80 && cons(i);
  }

  // Consonant-vowel-consonant ending at i, the last not w, x or y.
  bool cvc(std::ptrdiff_t i) const {
    if (i < 2 || !cons(i) || cons(i - 1) || !cons(i - 2)) return false;
    const char c = at(i);
    return c != 'w' && c != 'x' && c != 'y';
  }

  // Suffixes are at most 7 bytes: compared from the end in a loop rather
  // than through a memcmp call, since most fail at their last byte.
  bool ends(std::string_view s) {
    const auto n = static_cast<std::ptrdiff_t>(s.size());
    if (n > k_ + 1) return false;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      if (b_[k_ - i] != s[static_cast<std::size_t>(n - 1 - i)]) return false;
    }
    j_ = k_ - n;
    return true;
  }

  // Every replacement follows the removal of a suffix at least as long
  // (in step 1b, of "ed" or "ing" before one letter is added back), so the
  // word never outgrows its buffer; the check only guards that argument.
  void set_to(std::string_view s) {
    const auto end = static_cast<std::size_t>(j_ + 1) + s.size();
    if (end > size_) return;
    for (std::size_t i = 0; i < s.size(); ++i) {
      b_[j_ + 1 + static_cast<std::ptrdiff_t>(i)] = s[i];
    }
    k_ = j_ + static_cast<std::ptrdiff_t>(s.size());
  }

  void replace_if_measured(std::string_view s) {
    if (m() > 0) set_to(s);
  }

  void step1ab() {
    if (at(k_) == 's') {
      if (ends("sses")) {
        k_ -= 2;
      } else if (ends("ies")) {
        set_to("i");
      } else if (at(k_ - 1) != 's') {
        --k_;
      }
    }
    if (ends("eed")) {
      if (m() > 0) --k_;
    } else if ((ends("ed") || ends("ing")) && vowel_in_stem()) {
      k_ = j_;
      if (ends("at")) {
        set_to("ate");
      } else if (ends("bl")) {
        set_to("ble");
      } else if (ends("iz")) {
        set_to("ize");
      } else if (double_consonant(k_)) {
        const char c = at(k_);
        if (c != 'l' && c != 's' && c != 'z') --k_;
      } else if (m() == 1 && cvc(k_)) {
        set_to("e");
      }
    }
  }

  void step1c() {
    if (ends("y") && vowel_in_stem()) b_[k_] = 'i';
  }

  struct Rule {
    std::string_view suffix;
    std::string_view replacement;
  };

  // The first suffix the word ends with is the only candidate.
  template <std::size_t N>
  void first_rule(const Rule (&rules)[N]) {
    for (const Rule& rule : rules) {
      if (ends(rule.suffix)) {
        replace_if_measured(rule.replacement);
        return;
      }
    }
  }

  void step2() {
    if (k_ < 1) return;
    switch (at(k_ - 1)) {
      case 'a': {
        static constexpr Rule r[] = {{"ational", "ate"}, {"tional", "tion"}};
        return first_rule(r);
      }
      case 'c': {
        static constexpr Rule r[] = {{"enci", "ence"}, {"anci", "ance"}};
        return first_rule(r);
      }
      case 'e': {
        static constexpr Rule r[] = {{"izer", "ize"}};
        return first_rule(r);
      }
      case 'l': {
        static constexpr Rule r[] = {{"bli", "ble"},
                                     {"alli", "al"},
                                     {"entli", "ent"},
                                     {"eli", "e"},
                                     {"ousli", "ous"}};
        return first_rule(r);
      }
      case 'o': {
        static constexpr Rule r[] = {
            {"ization", "ize"}, {"ation", "ate"}, {"ator", "ate"}};
        return first_rule(r);
      }
      case 's': {
        static constexpr Rule r[] = {{"alism", "al"},
                                     {"iveness", "ive"},
                                     {"fulness", "ful"},
                                     {"ousness", "ous"}};
        return first_rule(r);
      }
      case 't': {
        static constexpr Rule r[] = {
            {"aliti", "al"}, {"iviti", "ive"}, {"biliti", "ble"}};
        return first_rule(r);
      }
      case 'g': {
        static constexpr Rule r[] = {{"logi", "log"}};
        return first_rule(r);
      }
      default:
        return;
    }
  }

  void step3() {
    switch (at(k_)) {
      case 'e': {
        static constexpr Rule r[] = {
            {"icate", "ic"}, {"ative", ""}, {"alize", "al"}};
        return first_rule(r);
      }
      case 'i': {
        static constexpr Rule r[] = {{"iciti", "ic"}};
        return first_rule(r);
      }
      case 'l': {
        static constexpr Rule r[] = {{"ical", "ic"}, {"ful", ""}};
        return first_rule(r);
      }
      case 's': {
        static constexpr Rule r[] = {{"ness", ""}};
        return first_rule(r);
      }
      default:
        return;
    }
  }

  bool ends_any(std::initializer_list<std::string_view> suffixes) {
    for (std::string_view s : suffixes) {
      if (ends(s)) return true;
    }
    return false;
  }

  void step4() {
    if (k_ < 1) return;
    bool found = false;
    switch (at(k_ - 1)) {
      case 'a':
        found = ends("al");
        break;
      case 'c':
        found = ends_any({"ance", "ence"});
        break;
      case 'e':
        found = ends("er");
        break;
      case 'i':
        found = ends("ic");
        break;
      case 'l':
        found = ends_any({"able", "ible"});
        break;
      case 'n':
        found = ends_any({"ant", "ement", "ment", "ent"});
        break;
      case 'o':
        found = (ends("ion") && j_ >= 0 && (at(j_) == 's' || at(j_) == 't')) ||
                ends("ou");
        break;
      case 's':
        found = ends("ism");
        break;
      case 't':
        found = ends_any({"ate", "iti"});
        break;
      case 'u':
        found = ends("ous");
        break;
      case 'v':
        found = ends("ive");
        break;
      case 'z':
        found = ends("ize");
        break;
      default:
        break;
    }
    if (found && m() > 1) k_ = j_;
  }

  void step5() {
    j_ = k_;
    if (at(k_) == 'e') {
      const int a = m();
      if (a > 1 || (a == 1 && !cvc(k_ - 1))) --k_;
    }
    if (at(k_) == 'l' && double_consonant(k_) && m() > 1) --k_;
  }

  char* b_;
  std::size_t size_;
  std::ptrdiff_t k_;       // index of the word's last byte
  std::ptrdiff_t j_ = -1;  // index of the stem's last byte
};

}  // namespace

std::size_t porter_steps_reference(char* word, std::size_t size) noexcept {
  return ReferenceStemmer(word, size).run();
}

}  // namespace kestrune::detail
