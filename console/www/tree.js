// The naming tree: every naming service with its contexts, components and
// managers, as nested lists of text. Clicking a component or a manager
// selects it: onSelect(path, kind).
function node(item, selected, onSelect) {
  const li = document.createElement('li');
  li.setAttribute('role', 'treeitem');
  li.className = item.kind;
  li.dataset.path = item.path;
  const label = document.createElement('span');
  label.textContent = item.name;
  li.append(label);
  if (item.kind !== 'context') {
    const kind = document.createElement('span');
    kind.className = 'kind';
    kind.textContent = ` ${item.kind}`;
    li.append(kind);
  }
  if (item.kind === 'component' || item.kind === 'manager') {
    if (item.path === selected) li.classList.add('selected');
    label.addEventListener('click', () => onSelect(item.path, item.kind));
  }
  if (item.children && item.children.length) {
    const ul = document.createElement('ul');
    ul.setAttribute('role', 'group');
    for (const child of item.children) ul.append(node(child, selected, onSelect));
    li.append(ul);
  }
  return li;
}

export function renderTree(container, naming, selected, onSelect) {
  const root = document.createElement('ul');
  root.setAttribute('role', 'tree');
  for (const service of naming) {
    const li = document.createElement('li');
    li.setAttribute('role', 'treeitem');
    li.className = 'naming';
    const label = document.createElement('span');
    label.textContent = service.address + (service.status === 'ok' ? '' : ` (${service.status})`);
    li.append(label);
    const ul = document.createElement('ul');
    ul.setAttribute('role', 'group');
    for (const item of service.tree || []) ul.append(node(item, selected, onSelect));
    li.append(ul);
    root.append(li);
  }
  container.replaceChildren(root);
}
