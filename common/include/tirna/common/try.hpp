#pragma once
// Propagating the error of a Result-returning step: the step's value is bound, or the enclosing
// function (or coroutine) returns the step's error at once.
//
//   TIRNA_TRY(auto x, step());              x holds step()'s value
//   TIRNA_CHECK(other_step());              for steps whose value is not needed (Result<void>)
//   TIRNA_CO_TRY(auto y, co_await task());  the same in a coroutine returning a Task of a Result
//   TIRNA_CO_CHECK(co_await other_task());

#include <expected>
#include <utility>

#define TIRNA_TRY_CONCAT_(a, b) a##b
#define TIRNA_TRY_CONCAT(a, b) TIRNA_TRY_CONCAT_(a, b)
#define TIRNA_TRY_IMPL_(ret, tmp, decl, ...)             \
  auto tmp = (__VA_ARGS__);                              \
  if (!tmp) ret std::unexpected(std::move(tmp).error()); \
  decl = std::move(*tmp)
#define TIRNA_CHECK_IMPL_(ret, ...)                         \
  do {                                                      \
    if (auto check_result = (__VA_ARGS__); !check_result) { \
      ret std::unexpected(std::move(check_result).error()); \
    }                                                       \
  } while (false)

#define TIRNA_TRY(decl, ...) TIRNA_TRY_IMPL_(return, TIRNA_TRY_CONCAT(try_result_, __LINE__), decl, __VA_ARGS__)
#define TIRNA_CHECK(...) TIRNA_CHECK_IMPL_(return, __VA_ARGS__)
#define TIRNA_CO_TRY(decl, ...) TIRNA_TRY_IMPL_(co_return, TIRNA_TRY_CONCAT(try_result_, __LINE__), decl, __VA_ARGS__)
#define TIRNA_CO_CHECK(...) TIRNA_CHECK_IMPL_(co_return, __VA_ARGS__)
