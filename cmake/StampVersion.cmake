# Build-time script: writes OUT, a copy of IN with the changelog's version and date in the first
# line of a manual page (.TH NAME SECTION "DATE" "HangGuard VERSION" ...) or in the metainfo's
# <release/>. Only that line changes, so a page's text stays its writers' alone.
#   cmake -DIN=... -DOUT=... -DVERSION=... -DDATE=... -DMONTH="..." -P StampVersion.cmake
file(READ ${IN} text)
if(IN MATCHES "\\.xml$")
  set(pattern "<release version=\"[^\"]*\" date=\"[^\"]*\"")
  set(replacement "<release version=\"${VERSION}\" date=\"${DATE}\"")
else()
  # The page's .TH line, after any comment lines; the date and the source may each be quoted or
  # one word.
  set(pattern "(^|\n)(\\.TH +[^ \n]+ +[^ \n]+ +)(\"[^\"\n]*\"|[^ \"\n]+) +(\"[^\"\n]*\"|[^ \"\n]+)")
  set(replacement "\\1\\2\"${MONTH}\" \"HangGuard ${VERSION}\"")
endif()
if(NOT text MATCHES "${pattern}")
  message(FATAL_ERROR "${IN}: no version line to stamp")
endif()
string(REGEX REPLACE "${pattern}" "${replacement}" stamped "${text}")
file(WRITE ${OUT} "${stamped}")
