/* The product's program. The setup starts it with /install after placing the
   files and with /uninstall before removing them; a plain start would show
   the product. */
#include <string.h>
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command, int show) {
  (void)instance;
  (void)previous;
  (void)show;
  if (strstr(command, "/install") || strstr(command, "/uninstall")) return 0;
  MessageBoxA(NULL, "The maker's example product.", "Tavrix", MB_OK);
  return 0;
}
