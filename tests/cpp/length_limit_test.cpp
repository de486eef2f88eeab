// Texts beyond ICU's signed 32-bit indexes are rejected before anything reads
// them. The text is a view over a read-only anonymous mapping that is never
// touched, so no memory is committed.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "kestrune/english_analyzer.h"
#include "kestrune/normalization.h"
#include "kestrune/term_extractor.h"
#include "kestrune/tokenizer.h"

namespace kestrune {
namespace {

// Owns one mapping and hands out a view of it. If the mapping fails, data_ stays null, so callers
// check ok() before they use view(). The view is valid only while the object lives.
class HugeText {
 public:
  explicit HugeText(std::size_t size) : size_(size) {
    // MAP_NORESERVE asks for no swap to be set aside, which helps a mapping of 2 GiB succeed on a
    // small machine.
    void* p = mmap(nullptr, size, PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not a null pointer, so it is translated here
    // for ok() and the destructor.
    data_ = p == MAP_FAILED ? nullptr : static_cast<const char*>(p);
  }
  ~HugeText() {
    if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
  }
  // A copy would unmap the same range a second time.
  HugeText(const HugeText&) = delete;
  HugeText& operator=(const HugeText&) = delete;

  bool ok() const { return data_ != nullptr; }
  std::string_view view() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_;
};

TEST(LengthLimitTest, EveryDecodingOperationRejectsTooLongText) {
  // The cast comes before the addition because adding 1 to the largest int32 would overflow. The
  // result, 2147483648, is the first length past a signed 32-bit index.
  const std::size_t too_long =
      static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) + 1;
  const HugeText huge(too_long);
  if (!huge.ok()) GTEST_SKIP() << "cannot map " << too_long << " bytes";
  const std::string_view text = huge.view();

  const EnglishAnalyzer analyzer;
  const TermExtractor extractor(analyzer, {});
  const StandardTokenizer tokenizer;
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"tokenize", [&] { tokenizer.tokenize(text); }},
      {"analyze", [&] { analyzer.analyze(text); }},
      {"analyze_terms", [&] { analyzer.analyze_terms(text); }},
      {"analyze_term", [&] { analyzer.analyze_term(text); }},
      {"analyze_to_string", [&] { analyzer.analyze_to_string(text, " "); }},
      {"normalize", [&] { analyzer.normalize(text); }},
      {"normalize_nfkc_utf8", [&] { detail::normalize_nfkc_utf8(text); }},
      {"lowercase_utf8", [&] { detail::lowercase_utf8(text); }},
      {"ascii_fold_utf8", [&] { detail::ascii_fold_utf8(text); }},
      {"strip_english_possessive_suffix",
       [&] { detail::strip_english_possessive_suffix(text); }},
      {"normalize_english_token_utf8",
       [&] { detail::normalize_english_token_utf8(text, true, true, true); }},
      {"keep_term", [&] { extractor.keep_term(text); }},
      {"extract", [&] { extractor.extract(text); }},
      {"extract_one", [&] { extractor.extract_one(text); }},
      {"extract_joined", [&] { extractor.extract_joined(text, " "); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    try {
      operation();
      // Reached only if the operation returns. The failure is not fatal, so the remaining
      // operations are still tried.
      ADD_FAILURE() << "no exception";
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), "text too long");
    }
  }
}

}  // namespace
}  // namespace kestrune
