# Puts the WS-Security import in front of the generated service header.
file(READ ${IN} body)
file(WRITE ${OUT} "#import \"wsse.h\"\n${body}")
