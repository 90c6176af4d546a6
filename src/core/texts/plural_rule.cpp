/*
 * Parses the plural rule of a message catalog into a flat list of nodes and evaluates it for a
 * count. The parser appends each node after its operands, so the root comes last, and formFor
 * starts its evaluation there. Both steps are recursive, and the parser's limits on nesting and
 * node count bound them. A rule that fails to parse gives no PluralRule, while a
 * default-constructed one holds English's.
 */
#include "texts/plural_rule.h"

#include <cctype>
#include <string>

namespace sorvane::texts {

// Recursive descent over the expression, one level per precedence, the
// nodes appended as they are made. Nesting is bounded: a catalog's rule is a
// line, and the fuzzers feed it anything.
class PluralRule::Parser {
public:
    Parser(std::string_view text, std::vector<Node>& nodes) : text_(text), nodes_(nodes) {}

    bool parseWhole()
    {
        std::uint32_t root = 0;
        if (!conditional(root))
            return false;
        // Text left over after the expression is an error, so "n 1" is refused. The root must be
        // the last node because formFor takes it from there.
        skipSpace();
        // Evaluating recurses once per level of the tree: a long chain ("n+n+...") is bounded here.
        return at_ == text_.size() && root + 1 == nodes_.size() && nodes_.size() <= kMostNodes;
    }

private:
    // Counts the open calls of conditional and unary. A pair of parentheses costs one of each, so
    // 31 nested pairs around "n" still parse and 32 do not.
    static constexpr int kDeepest = 64;
    static constexpr std::size_t kMostNodes = 512;  // a real rule has a few dozen

    void skipSpace()
    {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }

    // Takes `token` when it comes next.
    bool take(std::string_view token)
    {
        skipSpace();
        if (text_.substr(at_, token.size()) != token)
            return false;
        at_ += token.size();
        return true;
    }

    // Returns the new node's index. Operands are added before their operator, so a node refers
    // only to lower indices and evaluation cannot run in a circle.
    std::uint32_t add(Op op, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0, std::uint64_t value = 0)
    {
        nodes_.push_back(Node{op, value, {a, b, c}});
        return static_cast<std::uint32_t>(nodes_.size() - 1);
    }

    bool conditional(std::uint32_t& node)
    {
        // The early return leaves depth_ raised, which does not matter: a failure is passed up
        // through every caller and ends the parse, with no other alternative tried.
        if (++depth_ > kDeepest)
            return false;
        std::uint32_t test = 0, yes = 0, no = 0;
        bool ok = logicalOr(test);
        if (ok && take("?")) {
            // Both branches are parsed as conditionals, so "a ? 0 : b ? 1 : 2" groups to the
            // right, as in C.
            ok = conditional(yes) && take(":") && conditional(no);
            test = add(Op::choose, test, yes, no);
        }
        node = test;
        --depth_;
        return ok;
    }

    // A left-to-right chain of `next` joined by the operators of `table`.
    template <typename Next, std::size_t N>
    bool chain(std::uint32_t& node, Next next, const std::pair<std::string_view, Op> (&table)[N])
    {
        if (!(this->*next)(node))
            return false;
        // Each round makes the tree so far the left operand of the next operator, so "n-1-1" means
        // (n-1)-1. Such chains deepen the tree without raising depth_, which is why the node count
        // has a limit of its own.
        for (;;) {
            bool found = false;
            // (The tables put "<=" before "<", so the longer token is taken whole.)
            for (const auto& [token, op] : table) {
                if (!take(token))
                    continue;
                std::uint32_t right = 0;
                if (!(this->*next)(right))
                    return false;
                node = add(op, node, right);
                found = true;
                break;
            }
            if (!found)
                return true;
        }
    }

    // From here each level calls the next tighter one, from || down to the unary operators. This
    // order alone sets the precedence: "n%10==1 && n!=11" needs no parentheses.
    bool logicalOr(std::uint32_t& node) { return chain(node, &Parser::logicalAnd, kOr); }
    bool logicalAnd(std::uint32_t& node) { return chain(node, &Parser::equality, kAnd); }
    bool equality(std::uint32_t& node) { return chain(node, &Parser::relation, kEquality); }
    bool relation(std::uint32_t& node) { return chain(node, &Parser::sum, kRelation); }
    bool sum(std::uint32_t& node) { return chain(node, &Parser::product, kSum); }
    bool product(std::uint32_t& node) { return chain(node, &Parser::unary, kProduct); }

    bool unary(std::uint32_t& node)
    {
        if (++depth_ > kDeepest)
            return false;
        bool ok;
        skipSpace();
        // A "!=" where an operand is due is not read as a negation and fails in primary. Negation
        // binds tighter than comparison, so "!n==1" means (!n)==1.
        if (text_.substr(at_, 1) == "!" && text_.substr(at_, 2) != "!=") {
            ++at_;
            std::uint32_t operand = 0;
            ok = unary(operand);
            node = add(Op::negate, operand);
        } else {
            ok = primary(node);
        }
        --depth_;
        return ok;
    }

    bool primary(std::uint32_t& node)
    {
        skipSpace();
        if (take("(")) {
            // Going back to conditional allows any expression in parentheses, and its depth count
            // is what limits the nesting.
            return conditional(node) && take(")");
        }
        if (take("n")) {
            node = add(Op::n);
            return true;
        }
        if (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
            std::uint64_t value = 0;
            for (; at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])); ++at_) {
                // Tested before multiplying: up to this bound value * 10 + 9 still fits in 64
                // bits, so no digit can overflow it. A longer number fails the parse instead of
                // wrapping.
                if (value > (UINT64_MAX - 9) / 10)
                    return false;
                value = value * 10 + static_cast<unsigned>(text_[at_] - '0');
            }
            node = add(Op::number, 0, 0, 0, value);
            return true;
        }
        return false;
    }

    static constexpr std::pair<std::string_view, Op> kOr[] = {{"||", Op::or_}};
    static constexpr std::pair<std::string_view, Op> kAnd[] = {{"&&", Op::and_}};
    static constexpr std::pair<std::string_view, Op> kEquality[] = {{"==", Op::equal}, {"!=", Op::notEqual}};
    static constexpr std::pair<std::string_view, Op> kRelation[] = {
        {"<=", Op::lessEqual}, {">=", Op::greaterEqual}, {"<", Op::less}, {">", Op::greater}};
    static constexpr std::pair<std::string_view, Op> kSum[] = {{"+", Op::plus}, {"-", Op::minus}};
    static constexpr std::pair<std::string_view, Op> kProduct[] = {
        {"*", Op::multiply}, {"/", Op::divide}, {"%", Op::modulo}};

    std::string_view text_;
    std::size_t at_ = 0;
    int depth_ = 0;
    std::vector<Node>& nodes_;
};

PluralRule::PluralRule()
{
    // (n != 1)
    nodes_ = {Node{Op::n}, Node{Op::number, 1}, Node{Op::notEqual, 0, {0, 1, 0}}};
}

std::optional<PluralRule> PluralRule::parse(std::string_view field)
{
    // "nplurals=N; plural=EXPRESSION;" with any spaces.
    const auto valueOf = [&](std::string_view name) -> std::optional<std::string_view> {
        // Searching "nplurals=2; plural=n>1;" for "plural" first hits index 1, after an 'n', and
        // moves on to the real field. The value runs to the next ';' or to the end of the text.
        for (std::size_t at = field.find(name); at != std::string_view::npos; at = field.find(name, at + 1)) {
            if (at > 0 && std::isalpha(static_cast<unsigned char>(field[at - 1])))
                continue;  // "plural" inside "nplurals"
            std::size_t equals = at + name.size();
            while (equals < field.size() && field[equals] == ' ')
                ++equals;
            if (equals >= field.size() || field[equals] != '=')
                continue;
            const std::size_t end = field.find(';', equals + 1);
            return field.substr(equals + 1, end == std::string_view::npos ? std::string_view::npos : end - equals - 1);
        }
        return std::nullopt;
    };
    const std::optional<std::string_view> count = valueOf("nplurals");
    const std::optional<std::string_view> expression = valueOf("plural");
    if (!count || !expression)
        return std::nullopt;

    PluralRule rule;
    std::vector<Node> countNodes;
    // The count goes through the same parser but must come out as one number node: "2" passes,
    // while "1+1" makes three nodes and is refused.
    if (!Parser(*count, countNodes).parseWhole() || countNodes.size() != 1 || countNodes[0].op != Op::number ||
        countNodes[0].value < 1 || countNodes[0].value > 100)
        return std::nullopt;
    rule.formCount_ = static_cast<std::size_t>(countNodes[0].value);
    // Drops the default rule's nodes, so that the node limit counts only those of the parsed
    // expression.
    rule.nodes_.clear();
    if (!Parser(*expression, rule.nodes_).parseWhole())
        return std::nullopt;
    return rule;
}

std::uint64_t PluralRule::evaluate(std::uint32_t index, std::uint64_t n) const
{
    const Node& node = nodes_[index];
    // Operands are evaluated only when asked for, so &&, || and ?: skip the side they do not need.
    // Each node has one parent and is visited at most once per call.
    const auto operand = [&](int which) { return evaluate(node.operands[which], n); };
    switch (node.op) {
    case Op::number: return node.value;
    case Op::n: return n;
    case Op::negate: return !operand(0);
    case Op::multiply: return operand(0) * operand(1);
    case Op::divide: {
        const std::uint64_t divisor = operand(1);
        return divisor == 0 ? 0 : operand(0) / divisor;  // as gettext: no trap on a rule's fault
    }
    case Op::modulo: {
        const std::uint64_t divisor = operand(1);
        return divisor == 0 ? 0 : operand(0) % divisor;
    }
    case Op::plus: return operand(0) + operand(1);
    // Unsigned arithmetic: for n = 0, "n-1" wraps to the largest 64-bit value.
    case Op::minus: return operand(0) - operand(1);
    case Op::less: return operand(0) < operand(1);
    case Op::lessEqual: return operand(0) <= operand(1);
    case Op::greater: return operand(0) > operand(1);
    case Op::greaterEqual: return operand(0) >= operand(1);
    case Op::equal: return operand(0) == operand(1);
    case Op::notEqual: return operand(0) != operand(1);
    case Op::and_: return operand(0) && operand(1);
    case Op::or_: return operand(0) || operand(1);
    case Op::choose: return operand(0) ? operand(1) : operand(2);
    }
    return 0;
}

std::size_t PluralRule::formFor(std::uint64_t n) const
{
    const std::uint64_t form = evaluate(static_cast<std::uint32_t>(nodes_.size() - 1), n);
    // A result outside the declared forms falls back to the first: with 2 forms, a rule that
    // yields 5 gives form 0. The result is therefore below formCount_, though a message may still
    // have fewer forms than that.
    return form < formCount_ ? static_cast<std::size_t>(form) : 0;
}

}  // namespace sorvane::texts
