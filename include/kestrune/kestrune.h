// Copyright kestrune authors.
//
// Everything of the analysis and query library in one include.

#ifndef KESTRUNE_KESTRUNE_H_
#define KESTRUNE_KESTRUNE_H_

#include "kestrune/analyzer.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/normalization.h"
#include "kestrune/porter_stemmer.h"
#include "kestrune/query/query_analyzer.h"
#include "kestrune/query/query_parser.h"
#include "kestrune/query/rewrite_loader.h"
#include "kestrune/query/rewrite_validator.h"
#include "kestrune/query/types.h"
#include "kestrune/term_extractor.h"
#include "kestrune/token.h"
#include "kestrune/token_filters.h"
#include "kestrune/tokenizer.h"

#endif  // KESTRUNE_KESTRUNE_H_
