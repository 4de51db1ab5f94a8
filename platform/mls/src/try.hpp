#pragma once
// Propagates the error of a Result-returning step; binds its value otherwise.

#include <utility>

#define TIRNA_MLS_CONCAT_(a, b) a##b
#define TIRNA_MLS_CONCAT(a, b) TIRNA_MLS_CONCAT_(a, b)
#define TIRNA_MLS_TRY_IMPL(tmp, decl, expr)                 \
  auto tmp = (expr);                                        \
  if (!tmp) return std::unexpected(std::move(tmp).error()); \
  decl = std::move(*tmp)
// TIRNA_TRY(auto x, step()): `x` holds the value of `step()`, or the enclosing function returns its error.
#define TIRNA_TRY(decl, expr) TIRNA_MLS_TRY_IMPL(TIRNA_MLS_CONCAT(try_result_, __LINE__), decl, expr)
// TIRNA_CHECK(step()): for steps returning Result<void>.
#define TIRNA_CHECK(expr)                                      \
  do {                                                         \
    if (auto check_result = (expr); !check_result) {           \
      return std::unexpected(std::move(check_result).error()); \
    }                                                          \
  } while (false)
