-- Neovim's own LSP client as a second real client: opens the file given in QEL_TEST_FILE,
-- starts QEL_LSP for it and writes the first diagnostic it sees as "line:column message"
-- (0-based) to the file QEL_TEST_OUT, then shuts the server down.
local server = os.getenv('QEL_LSP')
local file = os.getenv('QEL_TEST_FILE')
local out = os.getenv('QEL_TEST_OUT')

local function finish(text, status)
  local f = assert(io.open(out, 'w'))
  f:write(text)
  f:close()
  vim.cmd(status == 0 and 'qall!' or 'cquit ' .. status)
end

vim.cmd('edit ' .. vim.fn.fnameescape(file))
local buffer = vim.api.nvim_get_current_buf()
vim.bo[buffer].filetype = 'qel'
local id = vim.lsp.start_client({
  name = 'qel-lsp',
  cmd = { server },
  root_dir = vim.fn.fnamemodify(file, ':p:h'),
})
if not id then finish('the client did not start', 2) end
vim.lsp.buf_attach_client(buffer, id)

local seen = vim.wait(20000, function() return #vim.diagnostic.get(buffer) > 0 end, 50)
if not seen then finish('no diagnostics', 3) end
local first = vim.diagnostic.get(buffer)[1]
local text = string.format('%d:%d %s', first.lnum, first.col, first.message)

vim.lsp.stop_client(id)
vim.wait(5000, function() return vim.lsp.get_client_by_id(id) == nil end, 50)
finish(text, 0)
