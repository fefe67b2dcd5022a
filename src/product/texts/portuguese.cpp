// Portuguese (Brazil): texts 57 to 92 stay in English word for word.
// Texts 43 and 44 stand twice, first in English; the later Portuguese rows win.
#include "product/texts/english_late_rows.h"
#include "product/texts/text_tables.h"

namespace tavrix::texts {
namespace {

// Callers ask for a text by number, as SetupDlg does with GetText(53), so an id must keep its
// meaning when the wording changes. XXX in that text stands for the seconds left and has to
// survive translation. Texts 39 to 42 start with a space that belongs to them. In 45 and 46 the
// host macro must expand to a string literal, because the compiler joins it to its neighbours.
constexpr TextEntry kOwnRows[] = {
    {0, L"Instalar agora"},
    {1, L"Personalizar"},
    {2, L"Aceitar"},
    {3, L"Contrato de Licença do Usuário"},
    {4, L"Criar um atalho na área de trabalho"},
    {5, L"Criar um atalho no menu Iniciar"},
    {6, L"Executar automaticamente ao iniciar o sistema"},
    {7, L"Participar"},
    {8, L"Programa de Aperfeiçoamento da Experiência do Usuário"},
    {9, L"Iniciar o __PRODUCT_NAME__"},
    {10, L"Tem certeza de que deseja sair da instalação do __PRODUCT_NAME__?"},
    {11, L"OK"},
    {12, L"Cancelar"},
    {13,
     L"Não é possível prosseguir com a instalação porque o __PRODUCT_NAME__ já está em execução. Feche-o e tente "
     L"novamente ou force o fechamento."},
    {14, L"Tentar novamente"},
    {15, L"Forçar fechamento"},
    {16, L"Criar um ícone de Inicialização Rápida"},
    {17, L"Selecione uma pasta na lista abaixo e clique em OK."},
    {18, L"Novidades"},
    {19, L"Sim"},
    {20, L"Não"},
    {21, L"Instalando..."},
    {22, L"Anular"},
    {23, L"Tem certeza de que deseja desinstalar?"},
    {24, L"Desinstalar"},
    {25, L"Manter minhas configurações pessoais."},
    {26, L"Desinstalando..."},
    {27, L"Desinstalação concluída! Obrigado pelo seu apoio!"},
    {28, L"Concluir"},
    {29, L"Remover a configuração"},
    {30, L"Tem certeza de que deseja remover o __PRODUCT_NAME__?"},
    {31, L"O Windows XP não é mais suportado."},
    {32, L"O Windows Vista não é mais suportado."},
    {33, L"O __PRODUCT_NAME__ não é compatível com o seu sistema operacional atual."},
    {34, L"O caminho de instalação é inválido."},
    {35, L"Não há espaço livre suficiente na unidade selecionada."},
    {36,
     L"Ops! Esta versão do __PRODUCT_NAME__ só funciona em sistemas operacionais de 64 bits. Baixe e instale a versão "
     L"de 32 bits."},
    {37, L"No momento, o __PRODUCT_NAME__ só funciona no Windows de 64 bits."},
    {38, L"Desinstalar"},
    {39, L" - Desinstalar"},
    {40, L" - Aplicativo"},
    {41, L" - Online"},
    {42, L" - Página inicial"},
    {43, L"You must restart your computer to install the new version. Are you sure to proceed?"},
    {44, L"Restart Now"},
    {45, L"Falha no download. Tente novamente ou baixe o instalador offline em " TAVRIX_BRAND_SITE_HOST L"."},
    {46, L"O instalador online está desatualizado. Baixe a versão mais recente em " TAVRIX_BRAND_SITE_HOST L"."},
    {47, L"Baixando..."},
    {48, L"Verificando os dados, aguarde..."},
    {49, L"Obtendo informações de download..."},
    {50, L"__PRODUCT_NAME__ Online"},
    {51, L"Desinstalar o __PRODUCT_NAME__"},
    {52, L"Abrir"},
    {53, L"A instalação começará automaticamente em XXX segundos."},
    {54, L"Baixando o arquivo de instalação..."},
    {55, L"Iniciar o __PRODUCT_NAME__ ao concluir a instalação"},
    {56, L"oficial"},
};

// JoinRows copies duplicates as they come and drops none, so both versions of 43 and 44 are in the
// joined table. These rows must stay behind the own rows to take effect.
constexpr TextEntry kLaterRows[] = {
    {43, L"Você precisa reiniciar o computador para instalar a nova versão. Deseja mesmo continuar?"},
    {44, L"Reiniciar agora"},
};

// The order of the arguments is the order of the rows. The length is worked out from the parts, so
// a row added to one of them needs no count changed here.
constexpr auto kRows = JoinRows(kOwnRows, kEnglishRows57To92, kLaterRows);

}  // namespace

// The extern declaration in text_tables.h gives this constant external linkage; a const at
// namespace scope would otherwise be private to its file.
const TextTableView kPortuguese = {kRows.data(), kRows.size()};

}  // namespace tavrix::texts
