// The engine's consistency check, for internal invariants only: a failed
// check prints its expression, source path, line and function, then ends the
// program. Outside input is validated before it can reach one of these.
#pragma once

[[noreturn]] void ZuCheckFailed(const char *expression, const char *file, int line, const char *function);

#define ZU_CHECK(expr) ((expr) ? (void)0 : ZuCheckFailed(#expr, __FILE__, __LINE__, __func__))
