#pragma once
// Small COM helpers for WebView2 objects made by this program: a reference-counted object that answers
// QueryInterface for its own interface, and handlers (the one-method callback interfaces of WebView2)
// made from a lambda. Include after <windows.h>.
#include <objbase.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <utility>

#include "WebView2.h"

// COM interfaces have no virtual destructor by design: objects delete themselves in Release.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// ComPtr::As finds an interface's IID through __uuidof, which MinGW-w64 learns per interface: these are
// the WebView2 interfaces this program asks for by As().
#define PELLANOVA_WEBVIEW2_UUID(type) \
  template <>                          \
  inline constexpr const GUID& __mingw_uuidof<type>() { return IID_##type; }
PELLANOVA_WEBVIEW2_UUID(ICoreWebView2Environment10)
PELLANOVA_WEBVIEW2_UUID(ICoreWebView2Controller2)
PELLANOVA_WEBVIEW2_UUID(ICoreWebView2Settings2)
PELLANOVA_WEBVIEW2_UUID(ICoreWebView2Settings3)
PELLANOVA_WEBVIEW2_UUID(ICoreWebView2Settings4)
PELLANOVA_WEBVIEW2_UUID(ICoreWebView2Settings5)
PELLANOVA_WEBVIEW2_UUID(ICoreWebView2Settings6)
PELLANOVA_WEBVIEW2_UUID(ICoreWebView2Settings9)
PELLANOVA_WEBVIEW2_UUID(ICoreWebView2_4)
PELLANOVA_WEBVIEW2_UUID(ICoreWebView2_13)
PELLANOVA_WEBVIEW2_UUID(ICoreWebView2_16)
PELLANOVA_WEBVIEW2_UUID(ICoreWebView2_22)
PELLANOVA_WEBVIEW2_UUID(ICoreWebView2Profile2)
PELLANOVA_WEBVIEW2_UUID(ICoreWebView2Frame2)
#undef PELLANOVA_WEBVIEW2_UUID

namespace pellanova::platform::win32 {

using Microsoft::WRL::ComPtr;

// Reference counting and QueryInterface for an object implementing `Interface` (and IUnknown).
template <class Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(const IID& iid) : iid_(iid) {}
  virtual ~ComObject() = default;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  const IID& iid_;
  std::atomic<ULONG> references_{1};
};

template <class Interface, class... Args>
class Handler final : public ComObject<Interface> {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> body) : ComObject<Interface>(iid), body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // Nothing may unwind through the engine's frames.
    try {
      return body_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  std::function<HRESULT(Args...)> body_;
};

template <class Interface, class Body, class... Args>
ComPtr<Interface> make_handler(const IID& iid, Body body, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)) {
  ComPtr<Interface> made;
  made.Attach(new Handler<Interface, Args...>(iid, std::function<HRESULT(Args...)>(std::move(body))));
  return made;
}

// A handler of a WebView2 callback interface: handler<ICoreWebView2XHandler>(IID_..., [](...) { ... }).
template <class Interface, class Body>
ComPtr<Interface> handler(const IID& iid, Body body) {
  return make_handler<Interface>(iid, std::move(body), &Interface::Invoke);
}

}  // namespace pellanova::platform::win32
