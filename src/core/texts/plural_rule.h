// Which of a message's forms a count takes, as a catalog's header says:
// "Plural-Forms: nplurals=2; plural=(n != 1);". The rule is gettext's C
// expression over n: numbers, n, parentheses, ! * / % + - < <= > >= == !=
// && || and ?:, evaluated in unsigned arithmetic as gettext does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sorvane::texts {

class PluralRule {
public:
    // English's: two forms, the first for one alone (gettext's when a catalog names none).
    PluralRule();

    // The rule of a Plural-Forms field's value; nothing when it cannot be read
    // (an unknown token, unbalanced parentheses, nesting past any real rule's,
    // or no form count from 1 to 100).
    static std::optional<PluralRule> parse(std::string_view field);

    std::size_t formCount() const { return formCount_; }

    // The form for `n`; the first when the expression gives one past the last.
    std::size_t formFor(std::uint64_t n) const;

private:
    enum class Op : unsigned char { number, n, negate, multiply, divide, modulo, plus, minus, less, lessEqual,
                                    greater, greaterEqual, equal, notEqual, and_, or_, choose };
    struct Node {
        Op op;
        std::uint64_t value = 0;  // a number's
        std::uint32_t operands[3] = {0, 0, 0};
    };
    class Parser;

    std::uint64_t evaluate(std::uint32_t node, std::uint64_t n) const;

    std::vector<Node> nodes_;  // the expression's root last
    std::size_t formCount_ = 2;
};

}  // namespace sorvane::texts
