#pragma once
// One visitor of a std::variant from a lambda per alternative: std::visit(Overloaded{...}, value).
namespace pellanova::support {

template <class... Lambdas>
struct Overloaded : Lambdas... {
  using Lambdas::operator()...;
};

// Clang before 17 does not deduce an aggregate's arguments from its initializers by itself.
template <class... Lambdas>
Overloaded(Lambdas...) -> Overloaded<Lambdas...>;

}  // namespace pellanova::support
