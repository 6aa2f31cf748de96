#pragma once
// The login window with the signing frames in its panel and its controller, wired as the
// composition root wires them: for the tests of the window.
#include <memory>
#include <optional>

#include "core/login_controller.h"
#include "gui/login_frames.h"
#include "gui/login_window.h"

namespace guitest {

struct LoginGate {
  quenby::LoginWindow window{std::nullopt};
  std::unique_ptr<quenby::LoginFrames> frames;  // none when the test hands in its own signing
  std::unique_ptr<quenby::LoginController> controller;

  // The frames over the controls the certificate authority makes.
  LoginGate(quenby::LoginEnvironment env, quenby::Session& session, quenby::ServerPolicy& policy,
            quenby::ICertificateAuthority& ca)
      : frames(std::make_unique<quenby::LoginFrames>(window.framePanel(), &ca)) {
    attach(std::move(env), session, policy, *frames);
  }
  // signing: the frames as a whole (a fake).
  LoginGate(quenby::LoginEnvironment env, quenby::Session& session, quenby::ServerPolicy& policy,
            quenby::ILoginSigning& signing) {
    attach(std::move(env), session, policy, signing);
  }
  ~LoginGate() {
    controller.reset();
    frames.reset();
  }

 private:
  void attach(quenby::LoginEnvironment env, quenby::Session& session, quenby::ServerPolicy& policy,
              quenby::ILoginSigning& signing) {
    env.httpOptions.wait = &window.serverWait();
    controller = std::make_unique<quenby::LoginController>(window, window.ui(), signing, std::move(env), session,
                                                           policy);
    window.attach(*controller);
  }
};

}  // namespace guitest
