// Czech: texts 57 to 92 stay in English word for word.
#include "product/texts/english_late_rows.h"
#include "product/texts/text_tables.h"

namespace tavrix::texts {
namespace {

// Supplies the Czech wording for the installer's numbered texts as a constant table that lies over
// the English base. The 57 rows here cover ids 0 to 56; they are joined with the shared English
// rows and published as a pointer and a count. The markers __PRODUCT_NAME__ and XXX must stay
// letter for letter as in the English rows. Several rows put the noun "aplikace" before the name,
// as "aplikaci __PRODUCT_NAME__" in 30, so the noun takes the case ending and the name stays
// unchanged. Rows 39 to 42 begin with a space and a dash, so they read as endings after a name.
constexpr TextEntry kOwnRows[] = {
    {0, L"Nainstalovat"},
    {1, L"Vlastní"},
    {2, L"Souhlasím"},
    {3, L"Licenční smlouva s uživatelem"},
    {4, L"Vytvořit zástupce na ploše"},
    {5, L"Vytvořit zástupce v nabídce Start"},
    {6, L"Spouštět automaticky při startu systému"},
    {7, L"Zapojit se"},
    {8, L"Program zlepšování uživatelského prostředí"},
    {9, L"Spustit __PRODUCT_NAME__"},
    {10, L"Opravdu chcete ukončit instalaci aplikace __PRODUCT_NAME__?"},
    {11, L"OK"},
    {12, L"Zrušit"},
    {13,
     L"V instalaci nelze pokračovat, protože aplikace __PRODUCT_NAME__ je spuštěná. Ukončete ji a zkuste to znovu, "
     L"nebo vynuťte její zavření."},
    {14, L"Zkusit znovu"},
    {15, L"Vynutit zavření"},
    {16, L"Vytvořit ikonu na panelu Snadné spuštění"},
    {17, L"Vyberte složku ze seznamu níže a klikněte na tlačítko OK."},
    {18, L"Novinky"},
    {19, L"Ano"},
    {20, L"Ne"},
    {21, L"Probíhá instalace..."},
    {22, L"Přerušit"},
    {23, L"Opravdu chcete aplikaci odinstalovat?"},
    {24, L"Odinstalovat"},
    {25, L"Zachovat moje osobní nastavení."},
    {26, L"Probíhá odinstalace..."},
    {27, L"Odinstalace byla dokončena! Děkujeme za vaši podporu!"},
    {28, L"Dokončit"},
    {29, L"Odebrat konfiguraci"},
    {30, L"Opravdu chcete odebrat aplikaci __PRODUCT_NAME__?"},
    {31, L"Systém Windows XP již není podporován."},
    {32, L"Systém Windows Vista již není podporován."},
    {33, L"Aplikace __PRODUCT_NAME__ nepodporuje váš operační systém."},
    {34, L"Cesta instalace je neplatná."},
    {35, L"Na vybrané jednotce není dostatek volného místa."},
    {36,
     L"Jejda! Tato verze aplikace __PRODUCT_NAME__ funguje pouze v 64bitových operačních systémech. Stáhněte si a "
     L"nainstalujte 32bitovou verzi."},
    {37, L"Aplikace __PRODUCT_NAME__ zatím funguje pouze v 64bitovém systému Windows."},
    {38, L"Odinstalovat"},
    {39, L" – odinstalace"},
    {40, L" – aplikace"},
    {41, L" – online"},
    {42, L" – domovská stránka"},
    {43, L"Pro instalaci nové verze je nutné restartovat počítač. Opravdu chcete pokračovat?"},
    {44, L"Restartovat nyní"},
    {45,
     L"Stahování se nezdařilo. Zkuste to znovu, nebo si stáhněte offline instalátor z "
     L"webu " TAVRIX_BRAND_SITE_HOST L"."},
    {46, L"Online instalátor je zastaralý. Stáhněte si nejnovější verzi z webu " TAVRIX_BRAND_SITE_HOST L"."},
    {47, L"Probíhá stahování..."},
    {48, L"Kontrola dat, čekejte prosím..."},
    {49, L"Získávání informací o stahování..."},
    {50, L"__PRODUCT_NAME__ Online"},
    {51, L"Odinstalovat __PRODUCT_NAME__"},
    {52, L"Spustit"},
    {53, L"Instalace se automaticky spustí za XXX s."},
    {54, L"Stahování instalačního souboru..."},
    {55, L"Po dokončení instalace spustit __PRODUCT_NAME__"},
    {56, L"oficiální"},
};

// The two lists share no id: 0 to 56 above and 57 to 92 in the header, 57 + 36 = 93 rows. Keep it
// so, because a later row for an id wins: if the join keeps this order, a Czech row for 60 added
// above would lose to the English "More Info...".
constexpr auto kRows = JoinRows(kOwnRows, kEnglishRows57To92);

}  // namespace

// The view holds a pointer into kRows, not a copy; kRows has static storage, so the pointer stays
// good for the whole run. The count follows the array when rows are added or removed.
const TextTableView kCzech = {kRows.data(), kRows.size()};

}  // namespace tavrix::texts
