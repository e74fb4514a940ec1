#pragma once
// Inline members of CLineBuffer (included by linebuffer.h).

inline int CLineBuffer::Write(const CStringEx& text) { return Write(text.c_str(), text.GetLength()); }
