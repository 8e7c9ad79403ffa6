# Writes INPUT's text into OUTPUT as ql::kBuiltinAdDomainsText.
file(READ ${INPUT} text)
if(text MATCHES "\\)ql_embed\"")
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT}; edit that file instead.\n"
  "namespace ql {\n"
  "extern const char* const kBuiltinAdDomainsText;\n"
  "const char* const kBuiltinAdDomainsText = R\"ql_embed(${text})ql_embed\";\n"
  "}  // namespace ql\n")
