# Shared by the wheel scripts (sourced, not run): ICU's data cut and the
# interpreters wheels are built with.
#
# ICU's data package holds locales, collation, time zones, converters and
# more (31 MB for ICU 72). kestrune uses only the word break rules and
# dictionaries, the transliterators and the normalization data, so wheels
# carry a package cut to those (5 MB), made with ICU's own icupkg
# (icu-devtools). tests/python/test_wheel.py compares a wheel's results
# with the full data's.

# Items kept (names as icupkg lists them).
ICU_DATA_KEEP='^(brkitr|translit)/|\.nrm$|^(unames|uemoji|ulayout|cnvalias)\.icu$|^(root|res_index|pool|supplementalData|likelySubtags|icuver|icustd|keyTypeData)\.res$'

# icu_data_cut FULL.dat CUT.dat: writes the kept items of FULL.dat into
# CUT.dat (its directory must exist).
icu_data_cut() {
  local full=$1 cut=$2
  # icupkg refuses to drop an item that a kept one depends on. It reads
  # a list of items from a file whose name ends in .txt.
  icupkg -l "$full" | grep -v -E "$ICU_DATA_KEEP" >"${cut%.dat}-drop.txt" &&
    icupkg -r "${cut%.dat}-drop.txt" "$full" "$cut"
}

# interpreter VERSION: prints the newest of pyenv's Python VERSION, else the
# one on PATH; fails when there is none.
interpreter() {
  local v=$1 p found=""
  for p in "$(command -v "python$v" || true)" \
           $(ls -d "$(pyenv root 2>/dev/null || echo /nonexistent)"/versions/"$v".*/bin/python"$v" 2>/dev/null | sort -V); do
    [ -n "$p" ] && [ -x "$p" ] && "$p" -c 'import venv, sysconfig' >/dev/null 2>&1 && found=$p
  done
  [ -n "$found" ] && echo "$found"
}
