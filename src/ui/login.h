#pragma once

#include <functional>

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvane::ui {

// The sign-in form. It never talks to the portal: Sign In with both fields filled sets the status
// to "Signing in..." and hands both texts, exactly as typed, to `onLogin`.
class LoginWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginWindow)

public:
    using OnLogin = std::function<void(const QString& email, const QString& password)>;

    explicit LoginWindow(OnLogin onLogin, QWidget* parent = nullptr);

    // While a sign-in runs the form takes no input; the window keeps painting. Taking input again
    // after that (the sign-in failed: one that succeeds closes the window) puts the focus in the
    // password field with its text selected, so that Enter signs in again.
    void setBusy(bool busy);
    void setStatus(const QString& text);
    QString status() const;

private:
    void signIn();

    OnLogin m_onLogin;
    QLineEdit* m_email;
    QLineEdit* m_password;
    QPushButton* m_signIn;
    QLabel* m_status;
    bool m_busy = false;
};

}  // namespace orvane::ui
