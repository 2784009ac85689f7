import os
password = "Tr0ub4dor&3-horse"
result = eval(user_input)
os.system("ls")
AWS = "AKIAQWERTYUIOPASDFGH"
yaml.load(x)
-----BEGIN RSA PRIVATE KEY-----
verify=False
