# The type map the bindings are generated with: gSOAP's own, then ours.
file(READ ${BASE} base)
file(READ ${OURS} ours)
file(WRITE ${OUT} "${base}\n${ours}")
