// Hungarian: texts 57 to 92 stay in English word for word.
#include "product/texts/english_late_rows.h"
#include "product/texts/text_tables.h"

namespace tavrix::texts {
namespace {

// Gives the Hungarian wording for ids 0 to 56, joined with the shared English rows and exposed as
// a view to lay over the English base. The article before a Hungarian word is "a" or "az"
// depending on its first sound, and the product name is not known here, so rows such as 10, 13 and
// 33 write "a(z)" to fit both. Rows 39 to 42 begin with a space and read as endings after a name,
// as " honlapja" in 42; without that space the two would run together.
constexpr TextEntry kOwnRows[] = {
    {0, L"Telepítés"},
    {1, L"Egyéni"},
    {2, L"Elfogadom"},
    {3, L"Felhasználói licencszerződés"},
    {4, L"Parancsikon létrehozása az asztalon"},
    {5, L"Parancsikon létrehozása a Start menüben"},
    {6, L"Automatikus indítás a rendszer indulásakor"},
    {7, L"Csatlakozom"},
    {8, L"Felhasználói élményt javító program"},
    {9, L"__PRODUCT_NAME__ indítása"},
    {10, L"Biztosan kilép a(z) __PRODUCT_NAME__ telepítéséből?"},
    {11, L"OK"},
    {12, L"Mégse"},
    {13,
     L"A telepítés nem folytatható, mert a(z) __PRODUCT_NAME__ már fut. Zárja be, és próbálja újra, vagy kényszerítse "
     L"a bezárását."},
    {14, L"Újra"},
    {15, L"Bezárás kényszerítése"},
    {16, L"Gyorsindító ikon létrehozása"},
    {17, L"Válasszon egy mappát az alábbi listából, majd kattintson az OK gombra."},
    {18, L"Újdonságok"},
    {19, L"Igen"},
    {20, L"Nem"},
    {21, L"Telepítés..."},
    {22, L"Megszakítás"},
    {23, L"Biztosan eltávolítja a programot?"},
    {24, L"Eltávolítás"},
    {25, L"Személyes beállítások megtartása."},
    {26, L"Eltávolítás..."},
    {27, L"Az eltávolítás befejeződött! Köszönjük a támogatását!"},
    {28, L"Befejezés"},
    {29, L"Beállítások törlése"},
    {30, L"Biztosan eltávolítja a(z) __PRODUCT_NAME__ programot?"},
    {31, L"A Windows XP már nem támogatott."},
    {32, L"A Windows Vista már nem támogatott."},
    {33, L"A(z) __PRODUCT_NAME__ nem támogatja a jelenlegi operációs rendszert."},
    {34, L"A telepítési útvonal érvénytelen."},
    {35, L"Nincs elég szabad hely a kiválasztott meghajtón."},
    {36,
     L"Hoppá! A(z) __PRODUCT_NAME__ ezen verziója csak 64 bites operációs rendszeren működik. Töltse le és telepítse a "
     L"32 bites verziót."},
    {37, L"A(z) __PRODUCT_NAME__ jelenleg csak 64 bites Windows rendszeren működik."},
    {38, L"Eltávolítás"},
    {39, L" eltávolítása"},
    {40, L" alkalmazás"},
    {41, L" online"},
    {42, L" honlapja"},
    {43, L"Az új verzió telepítéséhez újra kell indítania a számítógépet. Biztosan folytatja?"},
    {44, L"Újraindítás most"},
    {45,
     L"A letöltés sikertelen. Próbálja újra, vagy töltse le az offline telepítőt "
     L"a " TAVRIX_BRAND_SITE_HOST L" oldalról."},
    {46, L"Az online telepítő elavult. Töltse le a legújabb verziót a " TAVRIX_BRAND_SITE_HOST L" oldalról."},
    {47, L"Letöltés..."},
    {48, L"Adatok ellenőrzése, kérjük, várjon..."},
    {49, L"Letöltési információk lekérése..."},
    {50, L"__PRODUCT_NAME__ Online"},
    {51, L"__PRODUCT_NAME__ eltávolítása"},
    {52, L"Indítás"},
    {53, L"A telepítés XXX másodperc múlva automatikusan elindul."},
    {54, L"A telepítőfájl letöltése..."},
    {55, L"A(z) __PRODUCT_NAME__ indítása a telepítés befejezése után"},
    {56, L"hivatalos"},
};

// The ids of the two lists do not meet, 0 to 56 and 57 to 92, so no row hides another whatever
// their order. The shared rows say the same as the English base beneath, so a Hungarian reader
// sees English for these ids.
constexpr auto kRows = JoinRows(kOwnRows, kEnglishRows57To92);

}  // namespace

// Taking the count from size() keeps it in step with kRows; a number written by hand would have to
// be changed with each row added. The array has static storage, so the pointer does not outlive
// what it points at.
const TextTableView kHungarian = {kRows.data(), kRows.size()};

}  // namespace tavrix::texts
