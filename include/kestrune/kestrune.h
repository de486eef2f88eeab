// Copyright kestrune authors.
//
// Everything of the analysis library in one include.

#ifndef KESTRUNE_KESTRUNE_H_
#define KESTRUNE_KESTRUNE_H_

#include "kestrune/analyzer.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/normalization.h"
#include "kestrune/porter_stemmer.h"
#include "kestrune/term_extractor.h"
#include "kestrune/token.h"
#include "kestrune/token_filters.h"
#include "kestrune/tokenizer.h"

#endif  // KESTRUNE_KESTRUNE_H_
