// Swedish: texts 57 to 92 stay in English word for word.
#include "product/texts/english_late_rows.h"
#include "product/texts/text_tables.h"

namespace tavrix::texts {
namespace {

// Longer texts are split into adjacent literals that the compiler joins with nothing between them,
// so the space at a break must be written in one of the halves: text 13 breaks after "eller " and
// goes on with "tvinga". Texts 39 to 42 begin with a space and use an en dash, not a hyphen. Texts
// 12 and 22 are both Avbryt but keep their own ids.
constexpr TextEntry kOwnRows[] = {
    {0, L"Installera nu"},
    {1, L"Anpassad"},
    {2, L"Godkänn"},
    {3, L"Licensavtal för slutanvändare"},
    {4, L"Skapa en genväg på skrivbordet"},
    {5, L"Skapa en genväg på Start-menyn"},
    {6, L"Kör automatiskt vid systemstart"},
    {7, L"Gå med"},
    {8, L"Program för förbättrad användarupplevelse"},
    {9, L"Starta __PRODUCT_NAME__"},
    {10, L"Vill du verkligen avbryta installationen av __PRODUCT_NAME__?"},
    {11, L"OK"},
    {12, L"Avbryt"},
    {13,
     L"Installationen kan inte fortsätta eftersom __PRODUCT_NAME__ redan körs. Stäng programmet och försök igen, eller "
     L"tvinga det att stängas."},
    {14, L"Försök igen"},
    {15, L"Tvinga stängning"},
    {16, L"Skapa en snabbstartsikon"},
    {17, L"Välj en mapp i listan nedan och klicka sedan på OK."},
    {18, L"Nyheter"},
    {19, L"Ja"},
    {20, L"Nej"},
    {21, L"Installerar..."},
    {22, L"Avbryt"},
    {23, L"Vill du verkligen avinstallera programmet?"},
    {24, L"Avinstallera"},
    {25, L"Behåll mina personliga inställningar."},
    {26, L"Avinstallerar..."},
    {27, L"Avinstallationen är klar! Tack för ditt stöd!"},
    {28, L"Slutför"},
    {29, L"Ta bort konfigurationen"},
    {30, L"Vill du verkligen ta bort __PRODUCT_NAME__?"},
    {31, L"Windows XP stöds inte längre."},
    {32, L"Windows Vista stöds inte längre."},
    {33, L"__PRODUCT_NAME__ stöder inte ditt nuvarande operativsystem."},
    {34, L"Installationssökvägen är ogiltig."},
    {35, L"Det finns inte tillräckligt med ledigt utrymme på den valda enheten."},
    {36,
     L"Hoppsan! Den här versionen av __PRODUCT_NAME__ fungerar bara på 64-bitars operativsystem. Ladda ned och "
     L"installera 32-bitarsversionen."},
    {37, L"__PRODUCT_NAME__ fungerar för närvarande bara på 64-bitars Windows."},
    {38, L"Avinstallera"},
    {39, L" – avinstallera"},
    {40, L" – program"},
    {41, L" – online"},
    {42, L" – webbplats"},
    {43, L"Du måste starta om datorn för att installera den nya versionen. Vill du verkligen fortsätta?"},
    {44, L"Starta om nu"},
    {45,
     L"Nedladdningen misslyckades. Försök igen eller ladda ned offlineinstallationsprogrammet "
     L"från " TAVRIX_BRAND_SITE_HOST L"."},
    {46,
     L"Onlineinstallationsprogrammet är inaktuellt. Ladda ned den senaste versionen från " TAVRIX_BRAND_SITE_HOST L"."},
    {47, L"Laddar ned..."},
    {48, L"Kontrollerar data, vänta..."},
    {49, L"Hämtar nedladdningsinformation..."},
    {50, L"__PRODUCT_NAME__ Online"},
    {51, L"Avinstallera __PRODUCT_NAME__"},
    {52, L"Starta"},
    {53, L"Installationen startar automatiskt om XXX sekunder."},
    {54, L"Laddar ned installationsfilen..."},
    {55, L"Starta __PRODUCT_NAME__ när installationen är klar"},
    {56, L"officiell"},
};

// The result is a std::array whose length is the sum of both parts, so no slot is left empty at
// the end. A Swedish row 57 added to the own rows would not remove the shared one: both would be
// copied, the Swedish one first.
constexpr auto kRows = JoinRows(kOwnRows, kEnglishRows57To92);

}  // namespace

// The size comes from the joined array, so the view covers the own and the shared rows alike. The
// rows were joined by the compiler, so nothing is assembled at start-up.
const TextTableView kSwedish = {kRows.data(), kRows.size()};

}  // namespace tavrix::texts
