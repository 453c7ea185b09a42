// The Tech Support page: the station's technical-support text
// (confpages/model/tech_support.h), read once when the page's window is made,
// shown read-only and unwrapped, black on white. The page exists only while
// its file can be read: Readable() tells CreateZQConfPage.
#pragma once

#include <string>

#include "confpages/framework/config_page.h"

class QPlainTextEdit;

namespace tovra {

class CTechSupportPage final : public CConfigPage {
 public:
  CTechSupportPage();

  BOOL Create(HWND parent, int, int) override { return CreatePage(parent); }
  // Whether the file was a readable regular file when the page was made.
  bool Readable() const { return readable_; }
  // The text shown, with "\r\n" after every line.
  const std::string& Text() const { return text_; }

 protected:
  BOOL OnInitDialog() override;
  void resizeEvent(QResizeEvent* event) override;
  // The page's template size, by which the host lays it out.
  QSize sizeHint() const override;

 private:
  std::string path_;
  bool readable_ = false;
  std::string text_;
  QPlainTextEdit* edit_ = nullptr;
};

}  // namespace tovra
