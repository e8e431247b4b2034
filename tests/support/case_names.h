// Names for the cases of the parameterised suites, so that ctest shows what a case is about:
// a case's `name` member when it has one, otherwise what its PrintTo (or operator<<) says of it,
// made an identifier (letters and digits kept, every other run of characters one underscore).
// A parameter with neither does not compile, so no case is ever named by its raw bytes.
//
//     INSTANTIATE_TEST_SUITE_P(Rows, Split, ::testing::Values(...), case_names::readable);
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace case_names {

inline std::string identifier(std::string_view text) {
    std::string out;
    bool gap = false;
    for (const char ch : text) {
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            if (gap && !out.empty()) out += '_';
            out += ch;
            gap = false;
        } else {
            gap = true;
        }
    }
    return out;
}

template <class P>
concept Named = requires(const P& p) { std::string_view(p.name); };

template <class P>
concept Described = requires(const P& p, std::ostream* os) { PrintTo(p, os); } ||
                    requires(const P& p, std::ostream& os) { os << p; };

struct Readable {
    template <class P>
        requires Named<P> || Described<P>
    std::string operator()(const ::testing::TestParamInfo<P>& info) const {
        std::string name;
        if constexpr (Named<P>)
            name = identifier(info.param.name);
        else
            name = identifier(::testing::PrintToString(info.param));
        return name.empty() ? "case_" + std::to_string(info.index) : name;
    }
};

inline constexpr Readable readable{};

}  // namespace case_names
