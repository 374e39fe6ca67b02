// Named seams, for the tests: each call the core makes into the platform,
// and each call the platform makes into the system, goes through an entry
// that carries its name, the function it reaches now and the real one. A
// test replaces an entry by its name (SetSeam) and puts every entry of a
// table back with one call (ResetSeamTable); nothing else writes them.
//
// A table is a struct of Seam members, each initialised in its declaration
// to the real function, with Entries() listing them for the lookup by name.
// Its one instance is constinit: it holds the real functions before any code
// runs, in the DLL as in every other build, so no call however early finds
// an empty entry and no start-up order matters.
#pragma once

#include <string_view>
#include <tuple>
#include <type_traits>

namespace cassix::platform {

template <typename Function>
struct Seam {
    using Type = Function;

    const char* name;
    Function current;
    Function real;

    constexpr Seam(const char* seamName, Function function) : name(seamName), current(function), real(function) {}

    // Called as the function itself, so that callers read as plain calls
    // and their arguments convert as in a plain call.
    constexpr operator Function() const { return current; }
};

// Points the entry called name at replacement. False, with nothing changed,
// when the table has no entry of that name whose type replacement converts
// to: a misspelt name or a wrong signature is reported, never half applied.
template <typename Table, typename Replacement>
bool SetSeam(Table& table, std::string_view name, Replacement replacement) {
    bool set = false;
    std::apply(
        [&](auto&... seam) {
            const auto trySet = [&](auto& entry) {
                using Type = typename std::remove_reference_t<decltype(entry)>::Type;
                if constexpr (std::is_convertible_v<Replacement, Type>) {
                    if (!set && name == entry.name) {
                        entry.current = replacement;
                        set = true;
                    }
                }
            };
            (trySet(seam), ...);
        },
        table.Entries());
    return set;
}

// Every entry of the table back to its real function.
template <typename Table>
void ResetSeamTable(Table& table) {
    std::apply([](auto&... seam) { ((seam.current = seam.real), ...); }, table.Entries());
}

}  // namespace cassix::platform
