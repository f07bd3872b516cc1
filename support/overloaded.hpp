#pragma once
// One visitor of a std::variant from a lambda per alternative: std::visit(Overloaded{...}, value).
namespace pellanova::support {

template <class... Lambdas>
struct Overloaded : Lambdas... {
  using Lambdas::operator()...;
};

}  // namespace pellanova::support
