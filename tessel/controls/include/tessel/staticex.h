#pragma once
// CStaticEx: a passive skinned panel that paints one kind of content by its
// style bits: a skin bitmap (once, tiled vertically, or from three slices), a
// colour bar sampled from two skin images, or its window text. It reports
// clicks and double clicks to its receiver as WM_COMMAND, gives its child
// labels, buttons and combo boxes see-through colours, and can serve as the
// sizing frame and drag area of another window. UI thread.
#include <array>
#include <string>

#include "tessel/basewnd.h"
#include "tessel/painter.h"

// Own style bits (beside BWS_*).
inline constexpr DWORD SES_VTILE = 0x10000;
inline constexpr DWORD SES_HTILE3 = 0x20000;
inline constexpr DWORD SES_TEXT = 0x40000;
inline constexpr DWORD SES_NORECOLOR = 0x80000;
inline constexpr DWORD SES_SIZEFRAME = 0x100000;
inline constexpr DWORD SES_COLORBAR = 0x200000;

// Live edges of the sizing frame.
inline constexpr DWORD SZF_LEFT = 0x1;
inline constexpr DWORD SZF_RIGHT = 0x2;
inline constexpr DWORD SZF_TOP = 0x4;
inline constexpr DWORD SZF_BOTTOM = 0x8;

// Hit codes (the platform's non-client hit values).
inline constexpr int HTNOWHERE = 0;
inline constexpr int HTCLIENT = 1;
inline constexpr int HTLEFT = 10;
inline constexpr int HTRIGHT = 11;
inline constexpr int HTTOP = 12;
inline constexpr int HTTOPLEFT = 13;
inline constexpr int HTTOPRIGHT = 14;
inline constexpr int HTBOTTOM = 15;
inline constexpr int HTBOTTOMLEFT = 16;
inline constexpr int HTBOTTOMRIGHT = 17;

// How a child window is painted over the static.
enum class CtlColor { kDefault, kTransparentWhiteText, kBlackBrush };

class TESSEL_API CStaticEx : public CBaseWnd {
 public:
  CStaticEx();
  ~CStaticEx() override;

  // Loads the images by id from the resource module. FALSE, with the images
  // released and the remembered sources kept, when src0 is 0. Otherwise
  // images 1 and 2 are loaded where their ids are not 0 (one that fails stays
  // empty) and, unless SES_NORECOLOR, recoloured to the base hue; TRUE.
  BOOL SetImage(UINT src0, UINT src1, UINT src2);
  BOOL SetImage(int src0, int src1, int src2) {
    return SetImage(static_cast<UINT>(src0), static_cast<UINT>(src1), static_cast<UINT>(src2));
  }
  // The same from bitmap files (null or "" for none).
  BOOL SetImage(const char* file0, const char* file1, const char* file2);
  // Width and height of image 0; (0, 0) without it.
  CSize GetImageSize() const;
  void SetDrawTextFlags(DWORD dwFlags) { m_dwDrawTextFlags = dwFlags; }
  // Sets the live edges and the window they move and size (hWnd 0: the
  // application's main window, or none). Non-zero flags arm SES_SIZEFRAME;
  // 0 later does not disarm it.
  void SetSizeFlags(DWORD dwFlags, HWND hWnd);

  void OnBaseColorChanged() override;

 protected:
  DWORD GetSizeFlags() const { return m_dwSizeFlags; }
  // The sizing zone under a point in client coordinates (the hit codes).
  int HitTest(CPoint point) const;
  // The same under the cursor.
  int HitTest() const;
  void ApplyBaseColor();
  void DrawColorBar(CDC* pDC);
  void DrawStaticText(CDC* pDC);
  // What a child's class gets: "Static" and "Button" a transparent
  // background and white text, "ComboBox" the black brush, others the default.
  virtual CtlColor OnCtlColor(QWidget* child);

  void Draw(CDC* pDC) override;
  BOOL OnSetCursor(CPoint point) override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnMouseMove(UINT nFlags, CPoint point) override;
  void OnLButtonUp(UINT nFlags, CPoint point) override;
  void OnLButtonDblClk(UINT nFlags, CPoint point) override;
  bool event(QEvent* e) override;

  // Where an image was last loaded from, as given to SetImage.
  struct ImageSource {
    UINT id = 0;
    std::string file;
    bool is_file = false;
    bool empty() const { return is_file ? file.empty() : id == 0; }
  };

  std::array<CBitmap, 3> m_bmpImage;
  std::array<ImageSource, 3> m_nImageSrc;
  DWORD m_dwDrawTextFlags = 0x8024;  // single line, centred vertically, end ellipsis
  DWORD m_dwSizeFlags = 0;
  CPoint m_ptStart;  // screen coordinates at the press
  int m_nHitStart = 0;
  CRect m_rcStart;  // m_hWndSize's rectangle (screen) at the press
  HWND m_hWndSize = 0;

 private:
  BOOL LoadImages(const std::array<ImageSource, 3>& sources);
  void ApplyChildColours(QWidget* child);
};
